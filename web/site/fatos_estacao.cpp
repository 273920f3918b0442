/*
 * Reads each station fact from its own source on every call: the descriptors under /proc for the
 * serial port, the uptime file, TZ or the system's zone files for the zone's name, and the local
 * clock for the offset; nothing is cached between calls.
 */
#include "web/site/fatos_estacao.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "web/http/inteiro_decimal.h"

namespace estacao {

namespace fs = std::filesystem;

std::optional<bool> portaAbertaPorAlgumProcesso(const std::string& dispositivo) {
  std::error_code e;
  fs::path alvo = fs::canonical(dispositivo, e);
  if (e) return false;  // no such device: nobody holds it
  fs::directory_iterator processos("/proc", e);
  if (e) return std::nullopt;
  for (const auto& p : processos) {
    const std::string nome = p.path().filename().string();
    // Only entries made of digits are processes, so entries such as "self" or "uptime" are
    // skipped.
    if (nome.empty() || nome.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code ef;
    // Processes of other users, and processes that end meanwhile, are skipped.
    for (fs::directory_iterator fd(p.path() / "fd", ef), fim; !ef && fd != fim; fd.increment(ef)) {
      std::error_code el;
      fs::path ligado = fs::read_symlink(fd->path(), el);
      // The link is compared with the canonical path, so a device opened through a symbolic link
      // still matches.
      if (!el && ligado == alvo) return true;
    }
  }
  return false;
}

FontesFatos lerFontesFatos(const ValoresOpcoes& v) {
  FontesFatos f;
  f.portaSerial = v.texto("SERIAL_DEVICE");
  f.faixasPlaca = static_cast<int>(v.inteiro("FAIXAS_PLACA"));
  return f;
}

std::optional<double> lerTempoLigado(const std::string& caminho) {
  std::ifstream in(caminho);
  double segundos = 0;
  // A missing file, a non-numeric first value or a negative one all count as unreadable.
  if (!(in >> segundos) || segundos < 0) return std::nullopt;
  return segundos;
}

std::string nomeFusoHorario(std::string_view tz) {
  if (!tz.empty()) return std::string(tz.front() == ':' ? tz.substr(1) : tz);
  std::error_code e;
  fs::path ligado = fs::read_symlink("/etc/localtime", e);
  if (!e) {
    std::string s = ligado.string();
    // The part after "zoneinfo/" (nine characters) is the name:
    // "/usr/share/zoneinfo/America/Sao_Paulo" gives "America/Sao_Paulo".
    if (auto i = s.find("zoneinfo/"); i != std::string::npos) return s.substr(i + 9);
  }
  std::ifstream in("/etc/timezone");
  std::string nome;
  if (in >> nome) return nome;
  return "";
}

std::string deslocamentoUTC(Instante t) {
  std::tm tm = tmLocal(t);
  // tm_gmtoff is in seconds east of UTC: -10800 gives -180 minutes, the sign '-', then 180/60 = 3
  // and 180%60 = 0, so "-03:00".
  long minutos = tm.tm_gmtoff / 60;
  char sinal = minutos < 0 ? '-' : '+';
  if (minutos < 0) minutos = -minutos;
  char texto[24];
  std::snprintf(texto, sizeof texto, "%c%02ld:%02ld", sinal, minutos / 60, minutos % 60);
  return texto;
}

const char* versaoEstacao() { return ESTACAO_VERSAO; }

}  // namespace estacao
