/*
 * Random traffic model for the simulator. fatorHorario scales the arrival rate by time of day.
 * sortearVeiculo draws a type from a day/night blend, then a lane, speed, length and axle count
 * from that type's ranges, and passagemDe turns the vehicle into two loop times in milliseconds.
 * All draws come from one generator seeded in the constructor, so the same seed and call order
 * repeat the same traffic.
 */
#include "tools/trafego.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace estacao {

std::string_view nomeTipo(TipoVeiculo t) {
  switch (t) {
    case TipoVeiculo::Moto: return "moto";
    case TipoVeiculo::Carro: return "carro";
    case TipoVeiculo::Utilitario: return "utilitario";
    case TipoVeiculo::Caminhao: return "caminhao";
    case TipoVeiculo::Carreta: return "carreta";
  }
  // Reached only for values outside the enumerators.
  return "carro";
}

namespace {
// Gaussian bump: 1 at centro, about 0.61 one largura away.
double sino(double x, double centro, double largura) {
  double d = (x - centro) / largura;
  return std::exp(-0.5 * d * d);
}

// Share of each vehicle type by day and by night (Moto, Carro, Utilitario, Caminhao, Carreta).
constexpr std::array<double, kTiposVeiculo> kMisturaDia{0.10, 0.68, 0.12, 0.07, 0.03};
constexpr std::array<double, kTiposVeiculo> kMisturaNoite{0.05, 0.50, 0.12, 0.18, 0.15};

struct Faixas {
  double velocidadeMedia, desvioVelocidade, compMin, compMax;
  int eixosMin, eixosMax;
};
// Speeds in km/h, lengths in cm.
constexpr std::array<Faixas, kTiposVeiculo> kPorTipo{{
    {85, 18, 180, 240, 2, 2},     // moto
    {82, 14, 380, 500, 2, 2},     // carro
    {76, 12, 560, 740, 2, 2},     // utilitario / van
    {68, 10, 800, 1350, 2, 4},    // caminhao / onibus
    {62, 8, 1500, 2600, 5, 9},    // carreta
}};
}  // namespace

double fatorHorario(double hora) {
  // Wraps any hour into [0, 24): -1 becomes 23 and 25 becomes 1.
  hora = std::fmod(std::fmod(hora, 24.0) + 24.0, 24.0);
  // Night floor, a daytime plateau, and the two rush hours.
  double dia = 1.0 / (1.0 + std::exp(-(hora - 6.0) * 2.0)) * 1.0 / (1.0 + std::exp((hora - 21.5) * 1.5));
  double f = 0.05 + 0.45 * dia + 0.5 * sino(hora, 7.5, 1.0) + 0.45 * sino(hora, 18.0, 1.3);
  return std::clamp(f, 0.01, 1.0);
}

ModeloTrafego::ModeloTrafego(std::uint64_t semente, int faixas, double distanciaCm)
    : gerador_(semente), faixas_(std::clamp(faixas, 1, 8)), distanciaCm_(distanciaCm > 0 ? distanciaCm : 400.0) {}

double ModeloTrafego::uniforme() { return std::uniform_real_distribution<double>(0.0, 1.0)(gerador_); }

int ModeloTrafego::inteiro(int min, int max) { return std::uniform_int_distribution<int>(min, max)(gerador_); }

double ModeloTrafego::intervaloExponencial(double taxaPorSegundo) {
  return std::exponential_distribution<double>(taxaPorSegundo)(gerador_);
}

Veiculo ModeloTrafego::sortearVeiculo(double hora) {
  hora = std::fmod(std::fmod(hora, 24.0) + 24.0, 24.0);
  // Night weight: 1 between 23:00 and 04:00, fading in and out over two hours.
  double noite = std::clamp(std::max((hora - 21.0) / 2.0, (6.0 - hora) / 2.0), 0.0, 1.0);
  std::array<double, kTiposVeiculo> pesos{};
  for (int i = 0; i < kTiposVeiculo; ++i) pesos[i] = kMisturaDia[i] * (1 - noite) + kMisturaNoite[i] * noite;
  int tipo = std::discrete_distribution<int>(pesos.begin(), pesos.end())(gerador_);

  Veiculo v;
  v.tipo = static_cast<TipoVeiculo>(tipo);
  const Faixas& f = kPorTipo[tipo];

  // Lane: heavy vehicles keep right (lane 1), light ones spread over all lanes.
  std::array<double, 8> pesosFaixa{};
  bool pesado = v.tipo == TipoVeiculo::Caminhao || v.tipo == TipoVeiculo::Carreta;
  // Heavy vehicles weigh 1, 0.35, 0.1225, … so lane 1 dominates; light ones weigh 1.0, 1.1, 1.2, …
  // slightly favouring higher lanes.
  for (int i = 0; i < faixas_; ++i) pesosFaixa[i] = pesado ? std::pow(0.35, i) : 1.0 + 0.1 * i;
  v.faixa = 1 + std::discrete_distribution<int>(pesosFaixa.begin(), pesosFaixa.begin() + faixas_)(gerador_);

  // Faster lanes further left; the occasional slow vehicle in a jam.
  double media = f.velocidadeMedia + 4.0 * (v.faixa - 1);
  v.velocidadeKmh = std::normal_distribution<double>(media, f.desvioVelocidade)(gerador_);
  // A 3% chance of 8 to 33 km/h replaces the normal draw; the clamp then bounds both cases.
  if (uniforme() < 0.03) v.velocidadeKmh = 8 + 25 * uniforme();
  v.velocidadeKmh = std::clamp(v.velocidadeKmh, 5.0, 190.0);
  v.comprimentoCm = f.compMin + (f.compMax - f.compMin) * uniforme();
  v.eixos = inteiro(f.eixosMin, f.eixosMax);
  return v;
}

LeituraTrafego ModeloTrafego::passagemDe(const Veiculo& v, std::uint16_t mensagem) const {
  auto ms = [](double segundos) {
    // Clamped to 1..65535 to fit 16 bits and never be zero, so valid vehicles always yield valid
    // readings.
    return static_cast<std::uint16_t>(std::clamp(std::lround(segundos * 1000.0), 1L, 65535L));
  };
  double metrosPorSegundo = v.velocidadeKmh / 3.6;
  LeituraTrafego p;
  p.mensagem = mensagem;
  p.faixa = static_cast<std::uint8_t>(v.faixa);
  // 400 cm at 72 km/h (20 m/s) takes 0.2 s, so 200 ms; a 450 cm car occupies the loop for 225 ms.
  p.tempoVelocidadeMs = ms(distanciaCm_ / 100.0 / metrosPorSegundo);
  p.eixos = static_cast<std::uint8_t>(v.eixos);
  p.tempoOcupacaoMs = ms(v.comprimentoCm / 100.0 / metrosPorSegundo);
  return p;
}

}  // namespace estacao
