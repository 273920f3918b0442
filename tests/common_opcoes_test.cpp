// The programs' settings tables: how a table is read (defaults, a bad value
// that stops the start, a bad value that keeps the default with one line),
// `--ajuda` on every program, and the README's settings table and
// packaging/env.exemplo against the tables, so that neither drifts from what
// the programs really read.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "collector/opcoes_coletor.h"
#include "common/opcoes.h"
#include "sampler/opcoes_amostrador.h"
#include "tests/apoio/banco_teste.h"
#include "tests/apoio/captura_erro.h"
#include "tests/apoio/processo.h"
#include "uploader/opcoes_uploader.h"
#include "web/site/opcoes_web.h"

using namespace estacao;

namespace {

// Pairs the name of a built binary, which is also the name used in the README's "used by" cells,
// with the settings table that binary reads.
struct Programa {
  std::string nome;
  std::span<const Opcao> tabela;
};

// sampler and amostra share opcoesAmostrador, so every setting in that table counts as read by
// both names.
std::vector<Programa> programas() {
  return {{"collector", opcoesCollector()}, {"collector-basic", opcoesCollectorBasic()},
          {"sampler", opcoesAmostrador()},  {"amostra", opcoesAmostrador()},
          {"uploader", opcoesUploader()},   {"web", opcoesWeb()}};
}

// Every declared setting with the programs that read it, and its declaration.
std::map<std::string, std::pair<std::set<std::string>, Opcao>> declaradas() {
  // Maps each setting name to the set of programs that read it, together with the first
  // declaration seen for it.
  std::map<std::string, std::pair<std::set<std::string>, Opcao>> r;
  for (const auto& p : programas()) {
    for (const Opcao& o : p.tabela) {
      // try_emplace keeps the first declaration. A later table that declares the same name only
      // adds its program and is compared against that first declaration.
      auto [it, nova] = r.try_emplace(o.nome, std::set<std::string>{}, o);
      it->second.first.insert(p.nome);
      // A shared setting is declared once: the same declaration in every table.
      EXPECT_EQ(std::string(it->second.second.padrao), o.padrao) << o.nome;
      // Only the default and the type are compared between tables. Limits and help text are not
      // compared here.
      EXPECT_EQ(it->second.second.tipo, o.tipo) << o.nome;
    }
  }
  return r;
}

// Covers each reading path: plain text, a boolean, an integer limited to 1–255, a decimal limited
// to 0–100, seconds that fall back on a bad value, and a duration counted in units of 60 s with a
// minimum of 1.
constexpr Opcao kTabelaExemplo[] = {
    {.nome = "T_TEXTO", .tipo = TipoOpcao::texto, .padrao = "padrao"},
    {.nome = "T_LIGADO", .tipo = TipoOpcao::booleano, .padrao = "false"},
    {.nome = "T_INTEIRO", .tipo = TipoOpcao::inteiro, .padrao = "8", .minimo = 1, .maximo = 255},
    {.nome = "T_DECIMAL", .tipo = TipoOpcao::decimal, .padrao = "15", .minimo = 0, .maximo = 100},
    {.nome = "T_SEGUNDOS", .tipo = TipoOpcao::segundos, .padrao = "5", .seInvalida = SeInvalida::recuar},
    {.nome = "T_MINUTOS",
     .tipo = TipoOpcao::duracao,
     .padrao = "240",
     .minimo = 1,
     .seInvalida = SeInvalida::recuar,
     .unidade = 60},
};

TEST(Opcoes, PadroesValoresEErros) {
  // An empty T_TEXTO counts as unset and takes "padrao". Every setting missing from the map takes
  // its default.
  auto padrao = lerOpcoes(kTabelaExemplo, std::map<std::string, std::string>{{"T_TEXTO", ""}});
  ASSERT_TRUE(padrao) << padrao.error().texto;
  EXPECT_EQ(padrao->texto("T_TEXTO"), "padrao");
  EXPECT_FALSE(padrao->booleano("T_LIGADO"));
  EXPECT_EQ(padrao->inteiro("T_INTEIRO"), 8);
  EXPECT_DOUBLE_EQ(padrao->decimal("T_DECIMAL"), 15);
  EXPECT_EQ(padrao->segundos("T_SEGUNDOS"), std::chrono::seconds(5));
  // A default of 240 with unidade 60 gives 14400 s, which equals 240 minutes.
  EXPECT_EQ(padrao->segundos("T_MINUTOS"), std::chrono::minutes(240));

  struct Caso {
    std::map<std::string, std::string> textos;
    std::string erro;  // "": read; otherwise the stopping line
    std::string aviso;  // a line logged once, or ""
  };
  // "+8" is refused even though it is numeric, because a leading sign is not accepted. "1.5" for
  // T_MINUTOS is accepted, since a duration may be fractional. A fallback setting's warning names
  // the default, in seconds for T_SEGUNDOS and in raw units for T_MINUTOS.
  const Caso casos[] = {
      {{{"T_INTEIRO", "255"}, {"T_DECIMAL", "0.5"}, {"T_MINUTOS", "1.5"}}, "", ""},
      {{{"T_INTEIRO", "0"}}, "T_INTEIRO=\"0\": use um número inteiro de 1 a 255", ""},
      {{{"T_INTEIRO", "+8"}}, "T_INTEIRO=\"+8\": use um número inteiro de 1 a 255", ""},
      {{{"T_DECIMAL", "100.5"}}, "T_DECIMAL=\"100.5\": use um número de 0 a 100", ""},
      // The first bad value in table order is the one named; a fallback after it is not reached.
      {{{"T_DECIMAL", "x"}, {"T_INTEIRO", "y"}, {"T_SEGUNDOS", "0"}}, "T_INTEIRO=\"y\": use um número inteiro de 1 a 255", ""},
      {{{"T_SEGUNDOS", "0"}}, "", "[AVISO] T_SEGUNDOS inválido (\"0\"); usando 5 s."},
      {{{"T_MINUTOS", "0"}}, "", "[AVISO] T_MINUTOS inválido (\"0\"); usando 240."},
  };
  for (const Caso& c : casos) {
    std::string nome;
    for (const auto& [n, v] : c.textos) nome += n + "=" + v + " ";
    SCOPED_TRACE(nome);
    // A fresh capture for each case, so the counts below cover only this one read.
    CapturaErro log;
    auto v = lerOpcoes(kTabelaExemplo, c.textos);
    if (!c.erro.empty()) {
      ASSERT_FALSE(v);
      EXPECT_EQ(v.error().texto, c.erro);
    } else {
      ASSERT_TRUE(v) << v.error().texto;
    }
    // When no warning is expected, not a single fallback line may be logged, including in the
    // cases that stop the start.
    if (c.aviso.empty()) {
      EXPECT_EQ(log.contar("inválido"), 0u) << log.texto();
    } else {
      EXPECT_EQ(log.contar(c.aviso), 1u) << log.texto();
    }
  }
  // 255 is the top of its range and is kept. 1.5 times unidade 60 gives 90 s.
  auto lidos = lerOpcoes(kTabelaExemplo, {{"T_INTEIRO", "255"}, {"T_DECIMAL", "0.5"}, {"T_MINUTOS", "1.5"}});
  ASSERT_TRUE(lidos);
  EXPECT_EQ(lidos->inteiro("T_INTEIRO"), 255);
  EXPECT_DOUBLE_EQ(lidos->decimal("T_DECIMAL"), 0.5);
  EXPECT_EQ(lidos->segundos("T_MINUTOS"), std::chrono::seconds(90));
}

// The bad-value texts a station's operator already knows stay as they were.
TEST(Opcoes, TextosDosProgramasReais) {
  struct Caso {
    std::span<const Opcao> tabela;
    const char* nome;
    const char* valor;
    const char* erro;  // stops the start; nullptr: a fallback line instead
    const char* aviso;
  } casos[] = {
      {opcoesWeb(), "WEB_CONEXOES", "abc", "WEB_CONEXOES=\"abc\": use um número inteiro de 1 a 1000000000", nullptr},
      {opcoesWeb(), "DISCO_LIMPEZA_PCT", "101", "DISCO_LIMPEZA_PCT=\"101\": use um número de 0 a 100", nullptr},
      {opcoesUploader(), "ENVIO_AMOSTRAS_CRON", "*/5 * * *", nullptr,
       "ENVIO_AMOSTRAS_CRON inválido (cron: esperados 5 campos, encontrados 4 em \"*/5 * * *\"); usando \"*/5 * * * *\"."},
      {opcoesCollector(), "SAUDE_TAGARELA_VEICULOS", "2.5", nullptr,
       "[AVISO] SAUDE_TAGARELA_VEICULOS inválido (\"2.5\"); usando 38."},
      {opcoesCollectorBasic(), "DB_WRITE_TIMEOUT", "x", nullptr, "[AVISO] DB_WRITE_TIMEOUT inválido (\"x\"); usando 30 s."},
      {opcoesAmostrador(), "COLETOR_CARENCIA_S", "-1", "COLETOR_CARENCIA_S=\"-1\": use um número inteiro de 0 a 31622400",
       nullptr},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(std::string(c.nome) + "=" + c.valor);
    CapturaErro log;
    // Only the one setting under test is given. Every other setting in the real table must have a
    // valid default for the read to get as far as this one.
    auto v = lerOpcoes(c.tabela, {{c.nome, c.valor}});
    if (c.erro) {
      ASSERT_FALSE(v);
      EXPECT_EQ(v.error().texto, c.erro);
      continue;
    }
    ASSERT_TRUE(v) << v.error().texto;
    EXPECT_EQ(log.contar(c.aviso), 1u) << log.texto();
  }
}

// `--ajuda`: every program prints its whole table and exits 0 before it
// reads anything else (a database that cannot be reached does not matter).
TEST(Opcoes, AjudaDeCadaPrograma) {
  // Each binary runs under the shell with values that would otherwise stop its start: a bad
  // WEB_CONEXOES, a negative COLETOR_CARENCIA_S, and a database on port 1. 2>&1 merges standard
  // error into what is read here.
  for (const auto& p : programas()) {
    SCOPED_TRACE(p.nome);
    std::string comando = "DB_HOST=127.0.0.1 DB_PORT=1 WEB_CONEXOES=abc COLETOR_CARENCIA_S=-1 '" +
                          std::string(ESTACAO_BINARIOS) + "/" + p.nome + "' --ajuda 2>&1";
    FILE* f = popen(comando.c_str(), "r");
    ASSERT_NE(f, nullptr);
    std::string saida;
    char buf[4096];
    // Reads in 4096-byte chunks until fread returns 0, at end of file or on error.
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) saida.append(buf, n);
    // pclose returns the wait status. A binary killed by a signal fails WIFEXITED before its exit
    // code is looked at.
    int status = pclose(f);
    ASSERT_TRUE(WIFEXITED(status)) << saida;
    EXPECT_EQ(WEXITSTATUS(status), 0) << saida;
    EXPECT_EQ(saida.find("Configuração inválida"), std::string::npos) << saida;
    for (const Opcao& o : p.tabela) {
      // Each name must appear on a line of its own, indented two spaces. The help text and the
      // allowed-range text from textoPermitido must also appear somewhere in the output.
      EXPECT_NE(saida.find("\n  " + std::string(o.nome) + "\n"), std::string::npos) << o.nome;
      EXPECT_NE(saida.find(o.ajuda), std::string::npos) << o.nome;
      EXPECT_NE(saida.find(textoPermitido(o)), std::string::npos) << o.nome;
    }
  }
}

// "all", "collectors", "samplers" and `program` names, comma separated.
std::set<std::string> usadoPor(const std::string& celula) {
  std::set<std::string> r;
  std::stringstream ss(celula);
  for (std::string parte; std::getline(ss, parte, ',');) {
    // Trims spaces and backticks from both ends of each comma-separated part, so " `web`" becomes
    // "web".
    parte.erase(0, parte.find_first_not_of(" `"));
    parte.erase(parte.find_last_not_of(" `") + 1);
    // The group words expand to the program names that programas() uses.
    if (parte == "all") r.insert({"collector", "collector-basic", "sampler", "amostra", "uploader", "web"});
    else if (parte == "collectors") r.insert({"collector", "collector-basic"});
    else if (parte == "samplers") r.insert({"sampler", "amostra"});
    else r.insert(parte);
  }
  return r;
}

// A set iterates in sorted order, so two equal sets always join to the same text, and a failure
// message shows both lists in full.
std::string juntar(const std::set<std::string>& s) {
  std::string r;
  for (const auto& x : s) r += (r.empty() ? "" : ", ") + x;
  return r;
}

TEST(Opcoes, ReadmeListaCadaConfiguracaoComQuemAUsa) {
  auto tabelas = declaradas();
  std::string readme = lerArquivo(caminhoFonte("README.md"));
  // The section runs from the "## Settings" heading to the next "## " heading. If there is no next
  // heading, fim is npos and substr takes the rest of the file.
  auto inicio = readme.find("\n## Settings\n");
  ASSERT_NE(inicio, std::string::npos);
  auto fim = readme.find("\n## ", inicio + 1);
  std::stringstream secao(readme.substr(inicio, fim - inicio));
  std::map<std::string, std::set<std::string>> listadas;
  // Matches table rows whose first cell holds one or more backticked upper-case names joined by ",
  // ". It captures that cell and the second cell, "used by". Header and separator rows do not
  // match.
  const std::regex linha(R"(^\| ((?:`[A-Z0-9_]+`(?:, )?)+) \| ([^|]+) \|)");
  const std::regex nome("`([A-Z0-9_]+)`");
  for (std::string l; std::getline(secao, l);) {
    std::smatch m;
    if (!std::regex_search(l, m, linha)) continue;
    std::string nomes = m[1].str();
    for (std::sregex_iterator i(nomes.begin(), nomes.end(), nome), e; i != e; ++i) {
      // All names in one row get the same "used by" set. A name that appears in two rows keeps the
      // set from its last row.
      listadas[(*i)[1].str()] = usadoPor(m[2].str());
    }
  }
  // If the table's layout changes so that the regex finds no rows, the test fails here once
  // instead of with one missing-name failure per setting.
  ASSERT_FALSE(listadas.empty());
  for (const auto& [n, dados] : tabelas) {
    auto it = listadas.find(n);
    if (it == listadas.end()) {
      ADD_FAILURE() << n << " is read by " << juntar(dados.first) << " but missing from the README's settings table";
      continue;
    }
    EXPECT_EQ(juntar(it->second), juntar(dados.first)) << n << ": the README's \"used by\" differs from the tables";
  }
  // The reverse check: every name in the README must be declared by some program.
  for (const auto& [n, _] : listadas) {
    EXPECT_TRUE(tabelas.contains(n)) << n << " is in the README's settings table, but no program declares it";
  }
}

TEST(Opcoes, EnvExemploListaCadaConfiguracaoComOPadrao) {
  auto tabelas = declaradas();
  std::stringstream exemplo(lerArquivo(caminhoFonte("packaging/env.exemplo")));
  // Group 1 is an optional leading `#` that marks a commented-out line. The whole line must match,
  // so indented or prose lines are skipped.
  const std::regex atribuicao(R"(^(#?)([A-Z][A-Z0-9_]*)=(.*)$)");
  std::set<std::string> vistas;
  std::string texto;
  for (std::string l; std::getline(exemplo, l);) {
    texto += l + "\n";
    std::smatch m;
    if (!std::regex_match(l, m, atribuicao)) continue;
    std::string n = m[2].str();
    vistas.insert(n);
    auto it = tabelas.find(n);
    if (it == tabelas.end()) {
      ADD_FAILURE() << n << " is in env.exemplo, but no program declares it";
      continue;
    }
    // A commented line shows the default; a setting without one may show an example.
    const Opcao& o = it->second.second;
    // A commented line is checked only when the declared default is non-empty. An uncommented
    // line, or a setting with an empty default, may show any value.
    if (m[1].str() == "#" && *o.padrao) {
      EXPECT_EQ(m[3].str(), o.padrao) << n;
    }
  }
  for (const auto& [n, _] : tabelas) {
    // API_KEY is named in a comment only: the package keeps it out of .env.
    bool nomeada = vistas.contains(n) || std::regex_search(texto, std::regex("\\b" + n + "\\b"));
    EXPECT_TRUE(nomeada) << n << " is declared but env.exemplo does not name it";
  }
}

}  // namespace
