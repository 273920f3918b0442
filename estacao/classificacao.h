// Vehicle classification and lane statistics, shared by both sample
// generators and the site: each passage's speed and length from its loop timings, its
// length category and speed band, and the per-lane sums and means.
//
// The per-passage arithmetic is IEEE 754 double precision in a fixed order of
// operations; results at band and category boundaries depend on that order.
#pragma once

#include <array>
#include <map>
#include <vector>

#include "common/erro.h"

namespace estacao {

// Loop distance used for a lane without a configured distance (or with 0).
inline constexpr double kDistanciaPadraoCm = 400.0;
// Counter cells per lane record; the last length cell also takes the vehicles
// that match no category.
inline constexpr int kCelulas = 10;

struct Categoria {
  int ID = 0;
  int CompMinCm = 0;  // exclusive lower bound, cm
  int CompMaxCm = 0;  // inclusive upper bound, cm
  bool ValidaEixos = false;  // carried, not used: classification is by length alone
};

struct RegistroFaixa {
  int IDFaixa = 0;
  std::array<int, kCelulas> Categorias{};
  std::array<int, kCelulas> Velocidades{};  // cells 7 to 9 always stay 0
  int VelocidadeMedia = 0;
  int ComprimentoMedio = 0;
  int GapMedio = 0;  // vehicles per minute of the window
  int OcupacaoMedia = 0;  // always 0
  double somaVelocidade = 0;
  double somaComprimento = 0;
  int quantidade = 0;
};

// One row of `leituras_trafego` as the generators read it.
struct Passagem {
  long long id = 0;
  int numeroFaixa = 0;
  int tempoVelocidadeMs = 0;
  int quantidadeEixos = 0;
  int tempoOcupacaoMs = 0;
};

// Lane number to loop distance in cm, every row of `faixas_configuracao`.
using Distancias = std::map<int, int>;

// What a window's passages add up to.
struct Apuracao {
  std::map<int, RegistroFaixa> faixas;  // lanes with at least one counted passage, by lane number
  std::vector<long long> ids;           // counted passages, in reading order
  std::vector<long long> semVelocidade; // passages whose travel time is 0 or negative: not counted, to be discarded
};

// The loop distance a lane is measured with, in cm: its configured distance,
// or kDistanciaPadraoCm when it has none or 0.
double distanciaDaFaixa(const Distancias& distancias, int numeroFaixa);

// Speed in km/h and length in cm of one passage (travel time > 0).
struct Medida {
  double velocidade = 0;
  double comprimento = 0;
};
Medida medirPassagem(double distanciaCm, int tempoVelocidadeMs, int tempoOcupacaoMs);

// Counter cell of a length: the position of the first category with
// CompMinCm < trunc(length) <= CompMaxCm, 9 when none matches; positions
// from 10 on share cell 9.
int celulaCategoria(double comprimentoCm, const std::vector<Categoria>& categorias);
// Speed band 0 to 6 (below 40, 40-60, ..., 140 and above) of an unrounded speed.
int faixaVelocidade(double velocidadeKmh);

// Counts one passage into its lane record (created at the lane's first
// passage), or sets it aside as having no speed.
void contarPassagem(Apuracao& apuracao, const Passagem& passagem, const Distancias& distancias,
                    const std::vector<Categoria>& categorias);

// Fills the lane means from the sums: speed and length means truncated toward
// zero, GapMedio = quantidade ÷ N (integer division).
void calcularMedias(RegistroFaixa& registro, int minutos);

}  // namespace estacao
