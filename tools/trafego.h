// A road's traffic as the base board would see it: which vehicles pass, in
// which lane, how fast, how long, and how the volume and the mix change over
// the day. Deterministic for a given seed.
#pragma once

#include <cstdint>
#include <random>
#include <string_view>

#include "protocolo/quadro.h"

namespace estacao {

enum class TipoVeiculo { Moto, Carro, Utilitario, Caminhao, Carreta };
inline constexpr int kTiposVeiculo = 5;

std::string_view nomeTipo(TipoVeiculo t);

struct Veiculo {
  TipoVeiculo tipo = TipoVeiculo::Carro;
  int faixa = 1;               // 1 to the number of lanes
  double velocidadeKmh = 0;
  double comprimentoCm = 0;
  int eixos = 2;
};

// Relative traffic volume at a local hour of the day (0 to 24, fractional):
// low at night, peaks in the morning and the late afternoon; always in (0, 1].
double fatorHorario(double hora);

class ModeloTrafego {
 public:
  // `faixas` lanes (1 to 8); loops `distanciaCm` apart, as configured for the lanes.
  ModeloTrafego(std::uint64_t semente, int faixas, double distanciaCm);

  // One vehicle at the given local hour: heavier vehicles are more frequent at
  // night and keep to the lower-numbered (slow) lanes.
  Veiculo sortearVeiculo(double hora);

  // The passage frame fields the board reports for a vehicle: travel time
  // over the loop distance and occupancy time (length over speed), rounded
  // to whole milliseconds and kept within 1..65535.
  LeituraTrafego passagemDe(const Veiculo& v, std::uint16_t mensagem) const;

  // Waiting time in seconds until the next event of a Poisson process of
  // `taxaPorSegundo` (> 0).
  double intervaloExponencial(double taxaPorSegundo);

  // A uniform number in [0, 1).
  double uniforme();
  // An integer in [min, max].
  int inteiro(int min, int max);

  int faixas() const { return faixas_; }

 private:
  std::mt19937_64 gerador_;
  int faixas_;
  double distanciaCm_;
};

}  // namespace estacao
