#include "collector/leitura.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <thread>

#include "common/log.h"

namespace estacao {

TurnoLeitura lerPorta(const PortaSerial& porta, std::vector<std::uint8_t>& pendentes, DestinoRegistros& destino,
                      const OpcoesColetor& opcoes, const GanchosLeitura& ganchos) {
  std::array<std::uint8_t, kTamanhoBlocoLeitura> bloco;
  const bool drenar = destino.iniciarLeitura();
  struct Termino {
    DestinoRegistros& d;
    bool vazia = false;
    ~Termino() { d.terminarLeitura(vazia); }
  } termino{destino};
  if (drenar) {
    // A stop: what the line holds is taken, turn by turn, until it stays quiet.
    pollfd espera{porta.fd, POLLIN, 0};
    int r;
    do {
      r = ::poll(&espera, 1, static_cast<int>(kEsperaDreno.count()));
    } while (r < 0 && errno == EINTR);
    if (r == 0) {
      termino.vazia = true;
      return {std::chrono::milliseconds(0), {}};
    }
  }
  ssize_t n;
  do {
    n = ::read(porta.fd, bloco.data(), bloco.size());
  } while (n < 0 && errno == EINTR);
  // A raw line that waits for one byte returns nothing only when it hung up;
  // EIO and ENXIO are a pseudo-terminal or USB adapter gone.
  if (n == 0 || (n < 0 && (errno == EIO || errno == ENXIO))) {
    std::string motivo = n == 0 ? "fim de arquivo" : std::strerror(errno);
    if (ganchos.aoFalharLeitura) ganchos.aoFalharLeitura();
    return {kPausaErroLeitura, motivo};
  }
  if (n < 0) {
    if (ganchos.aoFalharLeitura) ganchos.aoFalharLeitura();
    return {kPausaErroLeitura, {}};
  }
  Instante agora = destino.abrirRecepcao();
  if (ganchos.aoReceberDados) ganchos.aoReceberDados();
  pendentes.insert(pendentes.end(), bloco.begin(), bloco.begin() + n);
  processarPacotes(pendentes, destino, opcoes, agora);
  destino.fecharRecepcao();
  return {kPausaLeitura, {}};
}

void executarLeitura(PortaSerial porta, DestinoRegistros& destino, const OpcoesColetor& opcoes,
                     const GanchosLeitura& ganchos, std::chrono::milliseconds intervaloReabertura) {
  // At most 9 bytes stay behind after a scan, so this never grows.
  std::vector<std::uint8_t> pendentes;
  pendentes.reserve(kTamanhoBlocoLeitura + kTamanhoQuadro);
  for (;;) {
    TurnoLeitura turno = lerPorta(porta, pendentes, destino, opcoes, ganchos);
    if (turno.desligada.empty()) {
      std::this_thread::sleep_for(turno.pausa);
      continue;
    }
    logf("[SERIAL] Linha serial {} desconectada ({}). Tentando reabrir a cada 1 s...", porta.caminho,
         turno.desligada);
    ::close(porta.fd);
    // A frame cut by the hang-up cannot be completed by the next device.
    pendentes.clear();
    for (;;) {
      std::this_thread::sleep_for(intervaloReabertura);
      auto nova = abrirPortaSerial(porta.caminho);
      if (nova) {
        porta = *nova;
        break;
      }
      if (ganchos.aoFalharLeitura) ganchos.aoFalharLeitura();
    }
    logf("[SERIAL] Linha serial {} restabelecida.", porta.caminho);
  }
}

}  // namespace estacao
