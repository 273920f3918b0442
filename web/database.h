// The administration site's database: opening, its own two tables and their
// first rows.
#pragma once

#include "common/banco.h"

// The pool every handler uses; valid after InitDatabase.
Banco& bancoWeb();

// Loads "./.env", opens and tests the pool, creates and seeds `usuarios` and
// `networks`; ends the process with status 1 on failure.
void InitDatabase();

// CREATE TABLE IF NOT EXISTS for `usuarios`, then `networks`.
void criarTabelasWeb(Banco& banco);

// Seeds the administrator account (from ADMIN_PASSWORD) and the first network row.
void carregarDadosIniciaisWeb(Banco& banco);
