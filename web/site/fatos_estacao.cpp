#include "web/site/fatos_estacao.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "common/configuracao.h"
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
    if (nome.empty() || nome.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code ef;
    // Processes of other users, and processes that end meanwhile, are skipped.
    for (fs::directory_iterator fd(p.path() / "fd", ef), fim; !ef && fd != fim; fd.increment(ef)) {
      std::error_code el;
      fs::path ligado = fs::read_symlink(fd->path(), el);
      if (!el && ligado == alvo) return true;
    }
  }
  return false;
}

Resultado<FontesFatos> lerFontesFatos() {
  FontesFatos f;
  f.portaSerial = lerVariavelOu("SERIAL_DEVICE", f.portaSerial);
  auto faixas = lerInteiroEntre("FAIXAS_PLACA", f.faixasPlaca, 1, 255);
  if (!faixas) return std::unexpected(faixas.error());
  f.faixasPlaca = static_cast<int>(*faixas);
  return f;
}

std::optional<double> lerTempoLigado(const std::string& caminho) {
  std::ifstream in(caminho);
  double segundos = 0;
  if (!(in >> segundos) || segundos < 0) return std::nullopt;
  return segundos;
}

std::string nomeFusoHorario() {
  if (const char* tz = std::getenv("TZ"); tz && *tz) return std::string(*tz == ':' ? tz + 1 : tz);
  std::error_code e;
  fs::path ligado = fs::read_symlink("/etc/localtime", e);
  if (!e) {
    std::string s = ligado.string();
    if (auto i = s.find("zoneinfo/"); i != std::string::npos) return s.substr(i + 9);
  }
  std::ifstream in("/etc/timezone");
  std::string nome;
  if (in >> nome) return nome;
  return "";
}

std::string deslocamentoUTC(Instante t) {
  std::tm tm = tmLocal(t);
  long minutos = tm.tm_gmtoff / 60;
  char sinal = minutos < 0 ? '-' : '+';
  if (minutos < 0) minutos = -minutos;
  char texto[24];
  std::snprintf(texto, sizeof texto, "%c%02ld:%02ld", sinal, minutos / 60, minutos % 60);
  return texto;
}

const char* versaoEstacao() { return ESTACAO_VERSAO; }

}  // namespace estacao
