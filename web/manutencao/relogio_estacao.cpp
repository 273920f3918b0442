/*
 * Turns the text of two timedatectl runs into a SincronizacaoRelogio, then into JSON.
 * lerSincronizacao runs "show" first and asks for "timesync-status" only when "show" exited with
 * status 0. interpretarSincronizacao reads NTP and NTPSynchronized from the first run's
 * "Name=value" lines and the server and offset from the second run's "Name: value" lines.
 * lerDuracaoSystemd turns the offset text into milliseconds. paraJson writes each absent optional
 * as null.
 */
#include "web/manutencao/relogio_estacao.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>

#include "web/manutencao/comandos_site.h"

namespace estacao {

namespace {

// Trims spaces, tabs and carriage returns at both ends. When the text is all blank, both searches
// give npos, so the npos test returns "" before substr is reached.
std::string aparar(std::string s) {
  auto i = s.find_first_not_of(" \t\r");
  auto f = s.find_last_not_of(" \t\r");
  return i == std::string::npos ? "" : s.substr(i, f - i + 1);
}

// "Name=value" lines (timedatectl show).
std::map<std::string, std::string> chavesValores(const std::string& texto) {
  std::map<std::string, std::string> m;
  std::istringstream in(texto);
  std::string linha;
  while (std::getline(in, linha)) {
    auto igual = linha.find('=');
    // Lines without '=' are skipped, and a repeated key keeps its last value. Only the value is
    // trimmed, because these keys start at the beginning of the line.
    if (igual != std::string::npos) m[linha.substr(0, igual)] = aparar(linha.substr(igual + 1));
  }
  return m;
}

// "   Name: value" lines (timedatectl timesync-status).
std::map<std::string, std::string> campos(const std::string& texto) {
  std::map<std::string, std::string> m;
  std::istringstream in(texto);
  std::string linha;
  while (std::getline(in, linha)) {
    auto dois = linha.find(':');
    // Splits at the first colon, so a value that holds colons, such as a time, keeps them. The key
    // is trimmed to drop the indent that aligns the names.
    if (dois != std::string::npos) m[aparar(linha.substr(0, dois))] = aparar(linha.substr(dois + 1));
  }
  return m;
}

std::optional<bool> simNao(const std::map<std::string, std::string>& m, const char* chave) {
  auto i = m.find(chave);
  // Only the exact texts "yes" and "no" are read. An absent key or any other value gives nullopt,
  // which callers treat as unknown.
  if (i == m.end()) return std::nullopt;
  if (i->second == "yes") return true;
  if (i->second == "no") return false;
  return std::nullopt;
}

std::string motivo(const Resultado<SaidaComando>& r, const char* comando) {
  // Gives the failure's own text when the command could not run, and its nonzero exit status
  // otherwise.
  if (!r) return std::string(comando) + ": " + r.error().texto;
  return std::string(comando) + ": saiu com status " + std::to_string(r->status);
}

}  // namespace

// Reads one optional sign, then number-and-unit pairs, which may be separated by spaces or written
// together, and adds them up in milliseconds. For example, "-1min 3.5s" gives 60000 + 3500, times
// -1, which is -63500.
std::optional<double> lerDuracaoSystemd(std::string texto) {
  texto = aparar(texto);
  if (texto.empty()) return std::nullopt;
  double sinal = 1;
  size_t i = 0;
  if (texto[0] == '+' || texto[0] == '-') {
    sinal = texto[0] == '-' ? -1 : 1;
    i = 1;
  }
  double total = 0;
  bool algum = false;
  while (i < texto.size()) {
    while (i < texto.size() && texto[i] == ' ') ++i;
    if (i >= texto.size()) break;
    size_t inicio = i;
    while (i < texto.size() && (std::isdigit(static_cast<unsigned char>(texto[i])) || texto[i] == '.')) ++i;
    // A token that does not start with a digit or a dot, such as a second sign or a word, makes
    // the whole text invalid.
    if (i == inicio) return std::nullopt;
    double valor = std::strtod(texto.substr(inicio, i - inicio).c_str(), nullptr);
    size_t u = i;
    while (i < texto.size() && texto[i] != ' ' && !std::isdigit(static_cast<unsigned char>(texto[i]))) ++i;
    std::string unidade = texto.substr(u, i - u);
    double ms;
    if (unidade == "ns") ms = valor / 1e6;
    else if (unidade == "us" || unidade == "µs") ms = valor / 1e3;
    else if (unidade == "ms") ms = valor;
    else if (unidade == "s") ms = valor * 1e3;
    else if (unidade == "min") ms = valor * 60e3;
    else if (unidade == "h") ms = valor * 3600e3;
    else return std::nullopt;
    total += ms;
    algum = true;
  }
  // A lone sign, or a sign followed only by spaces, yields no pair and so is not a duration.
  if (!algum) return std::nullopt;
  return sinal * total;
}

SincronizacaoRelogio interpretarSincronizacao(const Resultado<SaidaComando>& show,
                                              const Resultado<SaidaComando>& timesync) {
  SincronizacaoRelogio s;
  // When "show" failed, nothing is known, and estado keeps its default "desconhecido".
  if (!show || show->status != 0) {
    s.erro = motivo(show, "timedatectl show");
    return s;
  }
  auto m = chavesValores(show->saida);
  s.ntpAtivo = simNao(m, "NTP");
  s.sincronizado = simNao(m, "NTPSynchronized");
  // Without NTPSynchronized the state cannot be named, but ntpAtivo is still returned as read.
  if (!s.sincronizado) {
    s.erro = "timedatectl show não informou NTPSynchronized";
    return s;
  }
  // Another daemon (chrony, ntpd) may keep the clock while NTP= says no:
  // the kernel's synchronised flag is what counts.
  if (*s.sincronizado) s.estado = "sincronizado";
  else if (s.ntpAtivo.value_or(false)) s.estado = "nao_sincronizado";
  else s.estado = "ntp_desligado";

  // The state is already settled here. This command adds only the server and offset, and its
  // failure counts as an error only while NTP is on.
  if (timesync && timesync->status == 0) {
    auto c = campos(timesync->saida);
    if (auto i = c.find("Server"); i != c.end() && !i->second.empty()) s.servidor = i->second;
    if (auto i = c.find("Offset"); i != c.end()) s.deslocamentoMs = lerDuracaoSystemd(i->second);
  } else if (s.ntpAtivo.value_or(false)) {
    s.erro = motivo(timesync, "timedatectl timesync-status");
  }
  return s;
}

SincronizacaoRelogio lerSincronizacao(const ExecutorComandos& comandos) {
  auto show = executarComandoSite(comandos, "timedatectl", {"show"});
  Resultado<SaidaComando> timesync = falha("não consultado");
  // When "show" failed, timesync keeps the "não consultado" failure. interpretarSincronizacao
  // never reads it, because it returns early.
  if (show && show->status == 0) timesync = executarComandoSite(comandos, "timedatectl", {"timesync-status"});
  return interpretarSincronizacao(show, timesync);
}

Json paraJson(const SincronizacaoRelogio& s) {
  Json j;
  j["estado"] = s.estado;
  j["ntp_ativo"] = s.ntpAtivo ? Json(*s.ntpAtivo) : Json(nullptr);
  j["sincronizado"] = s.sincronizado ? Json(*s.sincronizado) : Json(nullptr);
  j["servidor"] = s.servidor ? Json(*s.servidor) : Json(nullptr);
  // The offset is rounded to thousandths of a millisecond: 1.23456 becomes 1234.56, then 1235,
  // then 1.235.
  j["deslocamento_ms"] = s.deslocamentoMs ? Json(std::round(*s.deslocamentoMs * 1000) / 1000) : Json(nullptr);
  j["erro"] = s.erro.empty() ? Json(nullptr) : Json(s.erro);
  return j;
}

}  // namespace estacao
