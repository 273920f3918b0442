// Shared by the sampler's database tests: a fixture with a test database and a
// samples directory, and the texts the tests compare.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/apoio/banco_teste.h"
#include "tests/apoio/processo.h"
#include "tests/apoio/texto.h"
#include "common/tempo.h"
#include "sampler/contexto.h"

namespace estacao {

// A JSON array of integers as the sample files lay it out inside a lane
// record: one value a line.
inline std::string linhasArray(const std::vector<int>& v) {
  std::string s = "[\n";
  for (size_t i = 0; i < v.size(); ++i) s += "        " + std::to_string(v[i]) + (i + 1 < v.size() ? ",\n" : "\n");
  return s + "      ]";
}

// A fresh test database, and a samples directory for each test: the folder
// `pasta` of a temporary directory (not created beforehand).
class TesteAmostras : public ::testing::Test {
 public:
  explicit TesteAmostras(const char* pasta) : amostras(dir.caminho() / pasta) {}

  BancoTeste db;
  DiretorioTemporario dir;
  std::filesystem::path amostras;
  // The samples directory of the context the turns run with (`amostras` unless a test moves it).
  std::filesystem::path diretorio = amostras;

  // The programs' context at `relogio`'s time.
  ContextoAmostrador contexto(const Relogio& relogio) {
    return ContextoAmostrador({.diretorioAmostras = diretorio.string()}, db.banco(), {.relogio = relogio});
  }

  void SetUp() override {
    // A collector that has stored every passage these tests insert: the rules
    // tested with this fixture never wait for it (the wait has tests of its own).
    // Within a 32-bit time_t, as the armhf board reads it.
    coletorConfirmaAte("2037-12-31 23:59:59");
  }

  // The collector's progress row: every frame received before `quando` is stored.
  void coletorConfirmaAte(const std::string& quando) {
    db.sql("REPLACE INTO progresso_coletor (id, recebido_ate, atualizado_em) VALUES (1, '" + quando + "', NOW(3))");
  }

  // A passage of two axles on `faixa`, received at `quando` ("YYYY-MM-DD HH:MM:SS").
  void passagem(int faixa, int tempoVelocidade, int tempoOcupacao, const std::string& quando) {
    db.sql("INSERT INTO leituras_trafego (numero_faixa, tempo_velocidade_ms, quantidade_eixos, tempo_ocupacao_ms, "
           "data_hora_registro) VALUES (" +
           std::to_string(faixa) + "," + std::to_string(tempoVelocidade) + ",2," + std::to_string(tempoOcupacao) + ",'" +
           quando + "')");
  }

  // "nome_arquivo|data_hora_janela|enviado_servidor" of every row, by id.
  std::vector<std::string> linhasAmostras() {
    std::vector<std::string> ls;
    auto r = db.banco().consultar(
        "SELECT nome_arquivo, data_hora_janela, enviado_servidor FROM amostras_geradas ORDER BY id", {},
        [&](const Linha& l) { ls.push_back(*l.valores[0] + "|" + *l.valores[1] + "|" + *l.valores[2]); });
    EXPECT_TRUE(r.has_value());
    return ls;
  }
};

}  // namespace estacao
