#include "collector/leitura.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <thread>

std::chrono::milliseconds lerPorta(const PortaSerial& porta, std::vector<std::uint8_t>& pendentes,
                                   DestinoRegistros& destino, const OpcoesColetor& opcoes,
                                   const GanchosLeitura& ganchos) {
  std::array<std::uint8_t, kTamanhoBlocoLeitura> bloco;
  ssize_t n;
  do {
    n = ::read(porta.fd, bloco.data(), bloco.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    if (ganchos.aoFalharLeitura) ganchos.aoFalharLeitura();
    return kPausaErroLeitura;
  }
  if (n > 0) {
    Instante agora = relogioSistema().agora();
    if (ganchos.aoReceberDados) ganchos.aoReceberDados(agora);
    pendentes.insert(pendentes.end(), bloco.begin(), bloco.begin() + n);
    processarPacotes(pendentes, destino, opcoes, agora);
  }
  return kPausaLeitura;
}

void executarLeitura(const PortaSerial& porta, DestinoRegistros& destino, const OpcoesColetor& opcoes,
                     const GanchosLeitura& ganchos) {
  // At most 9 bytes stay behind after a scan, so this never grows.
  std::vector<std::uint8_t> pendentes;
  pendentes.reserve(kTamanhoBlocoLeitura + kTamanhoQuadro);
  for (;;) std::this_thread::sleep_for(lerPorta(porta, pendentes, destino, opcoes, ganchos));
}
