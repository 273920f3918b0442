/*
 * Keeps, for each lane, vehicle counts and summed occupancy in the slots of recent time bins, the
 * latest passage time, and the run of identical consecutive readings. registrar feeds passages in.
 * conhecerUltimaPassagem only moves the latest time forward. json reports the last closed bin and
 * the open one relative to the now it is given.
 */
#include "web/aovivo/diagnostico_faixas.h"

#include <algorithm>
#include <cmath>

namespace estacao {

Instante DiagnosticoFaixas::inicioDoBin(Instante t) {
  using std::chrono::duration_cast;
  using std::chrono::seconds;
  auto s = duration_cast<seconds>(t.time_since_epoch()).count();
  auto b = kBinDiagnostico.count();
  // The division floors toward minus infinity, so instants before the epoch fall in the bin before
  // it. Were the bin 60 s, s = -1 gives q = -1 and a start of -60, while s = 59 gives a start of
  // 0.
  auto q = s >= 0 ? s / b : -((-s + b - 1) / b);
  return Instante(duration_cast<Instante::duration>(seconds(q * b)));
}

void DiagnosticoFaixas::registrar(int faixa, int tempoVelocidadeMs, int tempoOcupacaoMs, Instante registro) {
  // Lanes are numbered from 1; any other number is ignored.
  if (faixa < 1 || faixa > kFaixasPlaca) return;
  Faixa& f = faixas_[static_cast<size_t>(faixa - 1)];
  const Instante inicio = inicioDoBin(registro);
  // The slot of this bin: its own, or the oldest one (bins older than the
  // three newest are forgotten).
  auto* alvo = &f.bins[0];
  for (auto& b : f.bins) {
    if (b.first == inicio) {
      alvo = &b;
      break;
    }
    // A slot with an older start than the current pick becomes the candidate to overwrite. The
    // scan stops at an exact match.
    if (b.first < alvo->first) alvo = &b;
  }
  if (alvo->first != inicio) {
    // A passage dropped here changes neither the latest time nor the run of identical readings.
    if (alvo->first > inicio) return;  // older than every bin kept
    *alvo = {inicio, BinFaixa{}};
  }
  ++alvo->second.veiculos;
  alvo->second.ocupacaoMs += tempoOcupacaoMs;

  // The latest time only moves forward, so passages read out of order cannot pull it back.
  if (!f.ultima || *f.ultima < registro) f.ultima = registro;
  // A reading equal to the previous one in both times lengthens the run. Any change restarts the
  // run at 1 from this passage.
  if (f.leituraVelocidade == tempoVelocidadeMs && f.leituraOcupacao == tempoOcupacaoMs) {
    ++f.identicas;
  } else {
    f.leituraVelocidade = tempoVelocidadeMs;
    f.leituraOcupacao = tempoOcupacaoMs;
    f.identicas = 1;
    f.inicioIdenticas = registro;
  }
}

void DiagnosticoFaixas::conhecerUltimaPassagem(int faixa, Instante quando) {
  if (faixa < 1 || faixa > kFaixasPlaca) return;
  Faixa& f = faixas_[static_cast<size_t>(faixa - 1)];
  if (!f.ultima || *f.ultima < quando) f.ultima = quando;
}

BinFaixa DiagnosticoFaixas::bin(const Faixa& f, Instante inicio) const {
  for (const auto& b : f.bins) {
    if (b.first == inicio) return b.second;
  }
  return {};
}

Json DiagnosticoFaixas::json(Instante agora) const {
  const Instante aberto = inicioDoBin(agora);
  const Instante fechado = aberto - kBinDiagnostico;
  Json faixas = Json::array();
  for (int n = 1; n <= kFaixasPlaca; ++n) {
    const Faixa& f = faixas_[static_cast<size_t>(n - 1)];
    BinFaixa b = bin(f, fechado);
    Json j;
    j["numero_faixa"] = n;
    j["veiculos_bin"] = b.veiculos;
    double pct = 100.0 * static_cast<double>(b.ocupacaoMs) /
                 static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(kBinDiagnostico).count());
    // The value is rounded to one decimal and capped at 100. For example, 4520 ms of occupancy in
    // a 60 s bin gives 7.533, shown as 7.5.
    j["ocupacao_bin_pct"] = std::min(100.0, std::round(pct * 10.0) / 10.0);
    j["veiculos_bin_aberto"] = bin(f, aberto).veiculos;
    j["ultima_passagem"] = f.ultima ? Json(textoDataHora(*f.ultima)) : Json(nullptr);
    // A run is reported only once there are at least two equal readings.
    if (f.identicas >= 2) {
      j["identicas"] = Json{{"quantidade", f.identicas},
                            {"tempo_velocidade_ms", f.leituraVelocidade},
                            {"tempo_ocupacao_ms", f.leituraOcupacao},
                            {"desde", textoDataHora(f.inicioIdenticas)}};
    } else {
      j["identicas"] = nullptr;
    }
    faixas.push_back(std::move(j));
  }
  Json j;
  j["agora"] = textoDataHora(agora);
  j["bin"] = Json{{"inicio", textoDataHora(fechado)}, {"fim", textoDataHora(aberto)}};
  j["faixas"] = std::move(faixas);
  return j;
}

}  // namespace estacao
