// What the tests of the samples page's exports (the standard CSV and the
// pt-BR spreadsheet) seed and read: passages, lane-health events and sample
// files as the station's programs leave them, and a reader of the exported
// text written for the tests from the format's rules.
#pragma once

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/apoio/banco_teste.h"

namespace estacao {

using TabelaExportada = std::vector<std::vector<std::string>>;

// Reads text in the rules of RFC 4180 with `separador` between fields (','
// for the standard CSV, ';' for the spreadsheet): lines end in CRLF, a quoted
// field doubles its quotes. Fails (nullopt) on anything else: a bare LF, a
// quote inside an unquoted field, text after a closing quote, a last line
// without its CRLF.
inline std::optional<TabelaExportada> lerTabelaExportada(const std::string& s, char separador) {
  TabelaExportada t;
  std::vector<std::string> linha;
  std::string campo;
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] == '"') {
      ++i;
      for (;;) {
        if (i >= s.size()) return std::nullopt;
        if (s[i] == '"') {
          if (i + 1 < s.size() && s[i + 1] == '"') {
            campo += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        campo += s[i++];
      }
      if (i < s.size() && s[i] != separador && s[i] != '\r') return std::nullopt;
    }
    while (i < s.size() && s[i] != separador && s[i] != '\r') {
      if (s[i] == '"' || s[i] == '\n') return std::nullopt;
      campo += s[i++];
    }
    if (i >= s.size()) return std::nullopt;
    linha.push_back(std::move(campo));
    campo.clear();
    if (s[i] == separador) {
      ++i;
      continue;
    }
    if (i + 1 >= s.size() || s[i + 1] != '\n') return std::nullopt;
    i += 2;
    t.push_back(std::move(linha));
    linha.clear();
  }
  return t;
}

// One passage as the collector records it (3 axles).
inline void passagem(BancoTeste& b, int faixa, int tv, int to, const std::string& quando) {
  b.sql("INSERT INTO leituras_trafego (id_mensagem, numero_faixa, tempo_velocidade_ms, quantidade_eixos, "
        "tempo_ocupacao_ms, data_hora_registro) VALUES (7, " + std::to_string(faixa) + ", " + std::to_string(tv) +
        ", 3, " + std::to_string(to) + ", '" + quando + "')");
}

// `n` passages from `inicio`, one per second, lanes 1 to 8 in turn.
inline void muitasPassagens(BancoTeste& b, int n, const std::string& inicio) {
  b.sql("INSERT INTO leituras_trafego (id_mensagem, numero_faixa, tempo_velocidade_ms, quantidade_eixos, "
        "tempo_ocupacao_ms, data_hora_registro) SELECT seq % 65536, 1 + seq % 8, 100 + seq % 300, 2, 200 + seq % 500, "
        "TIMESTAMP('" + inicio + "') + INTERVAL seq SECOND FROM seq_0_to_" + std::to_string(n - 1));
}

// A lane-health event as the collector records it: code 200 + (lane - 1) * 12
// + (check - 1) * 3 + kind (0 begin, 2 end).
inline void eventoSaude(BancoTeste& b, int codigo, const std::string& quando) {
  b.sql("INSERT INTO eventos_sistema (id_mensagem, codigo_evento, data_hora_registro) VALUES (7, " +
        std::to_string(codigo) + ", '" + quando + "')");
}

// A file (a sample file, say) with `texto`, its folders made as needed.
inline void escrever(const std::filesystem::path& caminho, const std::string& texto) {
  std::filesystem::create_directories(caminho.parent_path());
  std::ofstream(caminho, std::ios::binary) << texto;
}

}  // namespace estacao
