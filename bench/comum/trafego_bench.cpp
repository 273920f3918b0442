/*
 * Seeds a scratch database with station data through sqlMultiplo: lane rows, passage rows
 * generated on the server in blocks, and a day of window JSON files written to disk along with
 * their amostras_geradas rows; any failed statement ends the program there.
 */
#include "bench/comum/trafego_bench.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "bench/comum/banco_bench.h"

namespace estacao {

namespace fs = std::filesystem;

void oitoFaixasAtivas(const ConfiguracaoBanco& c) {
  sqlMultiplo(c, c.nome,
              "INSERT INTO faixas_configuracao (numero_faixa, esta_ativa, distancia_laco_cm) VALUES "
              "(1,1,400),(2,1,400),(3,1,350),(4,1,400),(5,1,400),(6,1,400),(7,1,300),(8,1,400)");
}

void inserirPassagensEmOrdem(const ConfiguracaoBanco& c, long long n, const std::string& inicio, long long segundos) {
  const long long bloco = 500000;
  // Each block covers sequence numbers feito to ate inclusive, so n = 1 200 000 runs blocks
  // 0–499999, 500000–999999 and 1000000–1199999.
  for (long long feito = 0; feito < n; feito += bloco) {
    long long ate = std::min(n, feito + bloco) - 1;
    // seq_<a>_to_<b> is a MariaDB Sequence table; because seq is the global index, times scale
    // over the whole run: with n = 1000 and segundos = 3600, seq 500 lands at inicio + 1800 s.
    sqlMultiplo(c, c.nome,
                "INSERT INTO leituras_trafego (id_mensagem, numero_faixa, tempo_velocidade_ms, quantidade_eixos, "
                "tempo_ocupacao_ms, data_hora_registro, consolidado) "
                "SELECT seq % 65536, 1 + seq % 8, 80 + (seq * 37) % 400, 2 + seq % 4, 150 + (seq * 53) % 900, " +
                    inicio + " + INTERVAL (seq * " + std::to_string(segundos) + " DIV " + std::to_string(n) +
                    ") SECOND, 1 FROM seq_" + std::to_string(feito) + "_to_" + std::to_string(ate));
  }
}

void janelasDoDia(const ConfiguracaoBanco& c, const fs::path& amostras, const std::string& dia, int faixas) {
  fs::create_directories(amostras / dia);
  std::string valores;
  for (int j = 0; j < 96; ++j) {
    char nome[32];
    // Window j spans minutes 15j to 15j+15: j = 0 gives 0000-0015.json and j = 95 gives
    // 2345-0000.json, with the end hour wrapping to 00.
    std::snprintf(nome, sizeof nome, "%02d%02d-%02d%02d.json", j / 4, j % 4 * 15, (j + 1) / 4 % 24, (j + 1) % 4 * 15);
    std::ostringstream s;
    s << "{\n  \"id\": 1,\n  \"data_amostra\": \"" << dia << "T00:00:00-03:00\",\n  \"tempo_amostra\": 15,\n  \"registros\": [";
    for (int f = 1; f <= faixas; ++f) {
      s << (f > 1 ? "," : "") << "\n    {\"id_faixa\": " << f
        << ", \"categorias\": [30,2,1,0,0,0,0,0,0,0], \"velocidades\": [1,5,20,7,0,0,0,0,0,0], "
           "\"velocidade_media\": 71, \"comprimento_medio\": 480, \"gap_medio\": 2, \"ocupacao_media\": 0}";
    }
    s << "\n  ]\n}";
    std::ofstream(amostras / dia / nome) << s.str();
    valores += std::string(j ? "," : "") + "('" + dia + "/" + nome + "', TIMESTAMP('" + dia + "') + INTERVAL " +
               std::to_string(15 * j) + " MINUTE)";
  }
  sqlMultiplo(c, c.nome, "INSERT INTO amostras_geradas (nome_arquivo, data_hora_janela) VALUES " + valores);
}

}  // namespace estacao
