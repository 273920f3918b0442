// The base-board simulator: plays the board on the master side of a
// pseudo-terminal, paced like the real 38400-baud line, and counts what it sent.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/erro.h"
#include "common/json_texto.h"

namespace estacao {

struct OpcoesSimulador {
  double taxa = 1.0;              // passages per second at the day's peak (or constant with semPerfil)
  bool semPerfil = false;         // constant rate instead of the time-of-day profile
  bool regular = false;           // evenly spaced passages instead of random arrivals
  double duracao = 0;             // seconds of traffic; 0 = until stopped
  double permanecer = 0;          // seconds the line stays open after the traffic; < 0 = until stopped
  int faixas = 4;                 // lanes 1..faixas
  std::uint64_t semente = 0;      // 0 = from the clock
  double ruido = 0.01;            // chance per frame of a burst of noise bytes before it
  double invalidas = 0;           // share of passages the collector must reject
  double eventosPorMinuto = 0.5;  // board events (codes 1 to 9)
  double estadoSegundos = 10;     // one status frame every so many seconds; 0 = none
  double distanciaCm = 400;       // loop distance the travel times are computed for
  bool esperarConfiguracao = false;      // send nothing before the collector's setup command arrives
  bool semRitmoLinha = false;     // write as fast as the rate says, ignoring the line's 384 frames/s
  int faixaSilenciosa = 0;        // this lane's vehicles are never sent (0 = none)
  int faixaTagarela = 0;          // this lane also sends a stream of short pulses (0 = none)
  double tagarelaPorSegundo = 2;  // the pulses' rate, evenly spaced
  std::string link;               // symlink to the device, made at start
  std::string arquivoResumo;      // summary written here too
  std::string arquivoQuadros;     // one line per frame sent whole: Unix time and the frame's hex bytes
};

// Reads the command line; an error text for unknown options or bad values.
Resultado<OpcoesSimulador> lerOpcoesSimulador(const std::vector<std::string>& argumentos);
extern const char* const kUsoSimulador;

struct ResumoSimulacao {
  int faixas = 0;
  std::map<int, long long> passagensPorFaixa;  // valid passages, every lane present
  std::map<std::string, long long> passagensPorTipo;
  long long invalidas = 0;
  std::map<int, long long> eventosPorCodigo;
  long long estados = 0;          // status frames sent
  long long bytesRuido = 0;
  long long quadros = 0;
  long long bytes = 0;
  long long bytesRecebidos = 0;   // what the collector wrote (the setup command)
  bool configuracaoRecebida = false;
  double segundos = 0;            // from the first frame to the last
  double inicioUnix = 0;          // when the traffic began (Unix time, seconds)

  long long passagens() const;
  long long eventos() const;
  Json json() const;
};

// Line timing: 10 bits per byte at 38400 baud.
inline constexpr double kBytesPorSegundoLinha = 3840.0;

// Sends traffic on `fdMestre` until the duration ends or `parar` is set, and
// returns what was sent completely. Reads and discards what the other side
// writes. Frames are only counted once all their bytes were written.
ResumoSimulacao simular(const OpcoesSimulador& opcoes, int fdMestre, const std::atomic<bool>& parar);

// Waits (reading and discarding input) until `segundos` pass (< 0: forever) or `parar` is set.
void manterLinha(int fdMestre, double segundos, const std::atomic<bool>& parar);

struct Pty {
  int mestre = -1;
  int escravo = -1;  // kept open so the line survives the collector's restarts
  std::string caminho;
};
// Opens a raw pseudo-terminal at 38400 baud 8N1.
Resultado<Pty> abrirPty();

}  // namespace estacao
