// The administration site's database: opening, its own two tables and their
// first rows.
#pragma once

#include <chrono>
#include <map>
#include <string>

#include "common/banco.h"

namespace estacao {

// WEB_DB_TIMEOUT's default: the site gives up on the database after this.
inline constexpr std::chrono::seconds kLimiteBancoWebPadrao{5};

// On the pool just opened (aberturaBancoWeb): creates and seeds `usuarios` and
// `networks` (the first account from `senhaAdmin`) and logs
// "[DB] Conexão e schema web prontos."; ends the process with status 1 on
// failure.
void prepararBancoWeb(Banco& banco, const std::string& senhaAdmin);

// CREATE TABLE IF NOT EXISTS for `usuarios`, then `networks` (the text of
// sql/web.sql).
void criarTabelasWeb(Banco& banco);

// Seeds the administrator account (with `senhaAdmin`; none when it is empty)
// and the first network row into empty tables. A count, a hash or an insert
// that fails ends the process with status 1 and a line naming it.
void carregarDadosIniciaisWeb(Banco& banco, const std::string& senhaAdmin);

// The lanes table as lane number → active flag. A failed read is logged as
// "[ERRO] Falha ao ler tabela faixas_configuracao: ..." and gives no lanes.
std::map<int, int> lerFaixasAtivas(Banco& banco);

}  // namespace estacao
