// central-local: a stand-in for the central telemetry server on this machine.
#include <cstdlib>
#include <iostream>

#include "tools/central_servidor.h"

using namespace estacao;

namespace {
// The same text serves --help on stdout and every usage error on stderr.
const char* const kUso =
    "uso: central-local [--porta N] [--endereco IP] [--chave CHAVE] [--registro ARQUIVO.jsonl]\n"
    "  --porta N        porta TCP (0 = uma livre; padrão 0)\n"
    "  --endereco IP    endereço de escuta (padrão 127.0.0.1)\n"
    "  --chave CHAVE    valor exigido em X-API-Key (padrão: CENTRAL_API_KEY, senão API_KEY)\n"
    "  --registro ARQ   acrescenta cada envio recebido a este arquivo, uma linha JSON por envio\n";
}  // namespace

// The key starts from CENTRAL_API_KEY, then API_KEY, and --chave overrides either.
int main(int argc, char** argv) {
  int porta = 0;
  std::string endereco = "127.0.0.1", arquivo;
  const char* ambiente = std::getenv("CENTRAL_API_KEY");
  if (!ambiente) ambiente = std::getenv("API_KEY");
  std::string chave = ambiente ? ambiente : "";
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-h" || a == "--help") {
      std::cout << kUso;
      return 0;
    }
    // Every option but help takes a value, so a trailing flag without one exits with 2.
    if (i + 1 >= argc) {
      std::cerr << "opção sem valor: " << a << "\n" << kUso;
      return 2;
    }
    std::string v = argv[++i];
    if (a == "--porta") {
      try {
        // std::stoi reads leading digits, so "80x" gives port 80; text with no digits, or a number
        // out of int range, throws and exits with 2.
        porta = std::stoi(v);
      } catch (const std::exception&) {
        std::cerr << "porta inválida: " << v << "\n";
        return 2;
      }
    } else if (a == "--endereco") {
      endereco = v;
    } else if (a == "--chave") {
      chave = v;
    } else if (a == "--registro") {
      arquivo = v;
    } else {
      std::cerr << "opção desconhecida: " << a << "\n" << kUso;
      return 2;
    }
  }
  // The server still starts without a key; only the warning text says which posts it accepts.
  if (chave.empty()) std::cerr << "aviso: nenhuma chave definida; só envios com X-API-Key vazia são aceitos\n";

  RegistroCentral registro(arquivo);
  httplib::Server servidor;
  configurarCentral(servidor, registro, chave);
  // Port 0 lets the library choose a free port and report it; a failed fixed bind is mapped to -1
  // so one check covers both paths.
  if (porta == 0) {
    porta = servidor.bind_to_any_port(endereco);
  } else if (!servidor.bind_to_port(endereco, porta)) {
    porta = -1;
  }
  if (porta <= 0) {
    std::cerr << "não foi possível escutar em " << endereco << "\n";
    return 1;
  }
  // std::endl flushes at once, so a process reading stdout sees the chosen port before
  // listen_after_bind blocks.
  std::cout << "ESCUTANDO http://" << endereco << ":" << porta << std::endl;
  // Blocks serving requests until the server stops.
  return servidor.listen_after_bind() ? 0 : 1;
}
