// The programs' settings, declared in one table per program and read once by
// its main (after `.env` is merged into the environment) into typed values.
//
// A table lists each setting with its type, default, allowed range, what a
// bad value does and one line of help. Reading it takes a source of texts
// (the environment in main, a plain map in a test): an unset or empty text
// gives the default. A bad value either stops the reading with an error that
// names the setting, the value and what is allowed, for main to end the
// process with (SeInvalida::parar):
//   WEB_CONEXOES="abc": use um número inteiro de 1 a 1000000000
// or keeps the default and logs one line (SeInvalida::recuar):
//   [AVISO] DB_READ_TIMEOUT inválido ("x"); usando 120 s.
// The settings are read in table order and the reading stops at the first
// error, so a table lists its settings in the order the program's start-up
// has always read them.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/erro.h"

namespace estacao {

enum class TipoOpcao {
  texto,     // the text as given
  booleano,  // on when the text is exactly "true"
  comando,   // program and arguments split at blanks, no shell and no quoting
  inteiro,   // a whole number from `minimo` to `maximo`
  decimal,   // a number from `minimo` to `maximo`
  segundos,  // whole seconds from 1 to 86400
  duracao,   // a number of `unidade` seconds (fractions allowed), kept to the whole
             // second: at least 1 s (0 too when `minimo` is 0), at most 366 days
  cron,      // a five-field cron expression, checked by `validar`
};

enum class SeInvalida {
  parar,   // the reading fails: the program stops at start
  recuar,  // the default is kept and one "[AVISO]" line logged
};

struct Opcao {
  const char* nome;
  TipoOpcao tipo;
  const char* padrao = "";  // as it would be written in .env; "" when none
  const char* ajuda = "";   // one line for `--ajuda`
  double minimo = 0;        // inteiro, decimal, duracao (see TipoOpcao)
  double maximo = 0;        // inteiro, decimal
  SeInvalida seInvalida = SeInvalida::parar;
  double unidade = 1;                                      // duracao: seconds per unit
  Resultado<> (*validar)(std::string_view texto) = nullptr;  // cron
};

// The values of one table, by name. Asking for a name the table does not
// declare, or with the wrong type, is a programming error that ends the process.
class ValoresOpcoes {
 public:
  using Valor = std::variant<std::string, bool, std::vector<std::string>, long long, double, std::chrono::seconds>;

  bool tem(std::string_view nome) const;
  const std::string& texto(std::string_view nome) const;
  bool booleano(std::string_view nome) const;
  const std::vector<std::string>& comando(std::string_view nome) const;
  long long inteiro(std::string_view nome) const;
  double decimal(std::string_view nome) const;
  std::chrono::seconds segundos(std::string_view nome) const;  // segundos, duracao

  void definir(std::string nome, Valor valor);

 private:
  const Valor& valor(std::string_view nome) const;
  std::map<std::string, Valor, std::less<>> valores_;
};

// A setting's text by name; empty when unset.
using FonteOpcoes = std::function<std::string(const char* nome)>;

// Reads every setting of `tabela` from `fonte`, as described above.
Resultado<ValoresOpcoes> lerOpcoes(std::span<const Opcao> tabela, const FonteOpcoes& fonte);

// The same from a map of texts (a test's settings); the settings it does not
// name take their defaults.
Resultado<ValoresOpcoes> lerOpcoes(std::span<const Opcao> tabela, const std::map<std::string, std::string>& textos);

// What a setting accepts, as `--ajuda` and the reading's errors say it.
std::string textoPermitido(const Opcao& opcao);

// The help of a program: one block per setting (name, default, what is
// allowed, the help line).
std::string textoAjuda(std::string_view programa, std::span<const Opcao> tabela);

// True when the arguments ask for the help ("--ajuda"): main then prints
// textoAjuda to the standard output and exits 0, before anything else.
bool pedeAjuda(int argc, char** argv);

// Prints textoAjuda to the standard output; returns 0, main's exit status.
int imprimirAjuda(std::string_view programa, std::span<const Opcao> tabela);

// main's reading: the table from the environment (after `.env`); a bad value
// that stops the start ends the process with status 1 and the line
// "Configuração inválida: <error>".
ValoresOpcoes lerOpcoesDoAmbiente(std::span<const Opcao> tabela);

}  // namespace estacao
