#include "collector/registros.h"

#include <algorithm>
#include <array>

namespace {
Resultado<> executar(Banco& banco, std::string_view sql, const Parametros& ps) {
  auto r = banco.executar(sql, ps);
  if (!r) return std::unexpected(r.error());
  return {};
}
}  // namespace

Resultado<> inserirLeituraTrafego(Banco& banco, const LeituraTrafego& p, std::optional<Instante> recebidoEm) {
  Parametros ps{static_cast<long long>(p.mensagem), static_cast<long long>(p.faixa),
                static_cast<long long>(p.tempoVelocidadeMs), static_cast<long long>(p.eixos),
                static_cast<long long>(p.tempoOcupacaoMs)};
  if (!recebidoEm) {
    return executar(banco,
                    "INSERT INTO leituras_trafego (id_mensagem, numero_faixa, tempo_velocidade_ms, quantidade_eixos, "
                    "tempo_ocupacao_ms) VALUES (?, ?, ?, ?, ?)",
                    ps);
  }
  ps.emplace_back(textoDataHora(*recebidoEm));
  return executar(banco,
                  "INSERT INTO leituras_trafego (id_mensagem, numero_faixa, tempo_velocidade_ms, quantidade_eixos, "
                  "tempo_ocupacao_ms, data_hora_registro) VALUES (?, ?, ?, ?, ?, ?)",
                  ps);
}

Resultado<> inserirEvento(Banco& banco, const EventoPlaca& e, std::optional<Instante> recebidoEm) {
  Parametros ps{static_cast<long long>(e.mensagem), static_cast<long long>(e.codigo)};
  if (!recebidoEm) return executar(banco, "INSERT INTO eventos_sistema (id_mensagem, codigo_evento) VALUES (?, ?)", ps);
  ps.emplace_back(textoDataHora(*recebidoEm));
  return executar(banco,
                  "INSERT INTO eventos_sistema (id_mensagem, codigo_evento, data_hora_registro) VALUES (?, ?, ?)", ps);
}

bool falhaPassageira(const Erro& erro) {
  // Server errors about the row's values: bad NULL, duplicate key, out of
  // range, truncated, bad date-time, wrong value, too long, foreign key,
  // failed CHECK constraint.
  static constexpr std::array<int, 9> kRecusaDaLinha{1048, 1062, 1264, 1265, 1292, 1366, 1406, 1452, 4025};
  return std::find(kRecusaDaLinha.begin(), kRecusaDaLinha.end(), erro.codigo) == kRecusaDaLinha.end();
}
