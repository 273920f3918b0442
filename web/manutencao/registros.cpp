/*
 * Reads the programs' recent log lines from one of two sources: journalctl's JSON output, or
 * "<program>.log" files in a folder. The page's filter is checked against fixed lists first, and
 * then turned into journalctl arguments. Each journal record or file line becomes a LinhaRegistro.
 * Its message has its invalid UTF-8 replaced and the program's date prefix removed before
 * nivelDaMensagem judges it, so a message opening with "Erro" is still caught. Both paths hand
 * escolherLinhas a list already ordered newest first, and it keeps at most filtro.linhas of the
 * filter's level.
 */
#include "web/manutencao/registros.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "common/tempo.h"
#include "web/http/inteiro_decimal.h"
#include "web/manutencao/comandos_site.h"

namespace estacao {

namespace {

// Lines read from the journal when a level filter throws most away.
constexpr int kLinhasLidasComFiltro = 3000;

// Replaces each byte of an invalid UTF-8 sequence with '?'.
std::string utf8Valido(std::string_view s) {
  std::string r;
  r.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // n is the sequence length read from the lead byte. Bytes 0x80-0xC1 and 0xF5-0xFF get 0 and
    // are always replaced.
    size_t n = c < 0x80 ? 1 : (c >= 0xC2 && c <= 0xDF) ? 2 : (c >= 0xE0 && c <= 0xEF) ? 3 : (c >= 0xF0 && c <= 0xF4) ? 4 : 0;
    bool ok = n > 0 && i + n <= s.size();
    for (size_t k = 1; ok && k < n; ++k) ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    // Refuses overlong three-byte forms (E0 followed by less than A0) and surrogates (ED followed
    // by A0 or more).
    if (ok && n == 3) {
      unsigned char d = static_cast<unsigned char>(s[i + 1]);
      ok = !(c == 0xE0 && d < 0xA0) && !(c == 0xED && d >= 0xA0);
    }
    // Refuses overlong four-byte forms (F0 followed by less than 90) and anything past U+10FFFF
    // (F4 followed by 90 or more).
    if (ok && n == 4) {
      unsigned char d = static_cast<unsigned char>(s[i + 1]);
      ok = !(c == 0xF0 && d < 0x90) && !(c == 0xF4 && d >= 0x90);
    }
    if (ok) {
      r.append(s.substr(i, n));
      i += n;
    } else {
      r += '?';
      ++i;
    }
  }
  return r;
}

// Whether the line opens with the "YYYY/MM/DD HH:MM:SS " every program puts
// before its lines.
bool temPrefixoData(std::string_view m) {
  if (m.size() < 20) return false;
  for (size_t i = 0; i < 20; ++i) {
    // Positions 4 and 7 must be '/', 10 and 19 a space, and 13 and 16 ':'. The character '0' here
    // stands for "any digit".
    const char esperado = i == 4 || i == 7 ? '/' : i == 10 || i == 19 ? ' ' : i == 13 || i == 16 ? ':' : '0';
    if (esperado == '0' ? std::isdigit(static_cast<unsigned char>(m[i])) == 0 : m[i] != esperado) return false;
  }
  return true;
}

// Drops that prefix: the journal's own time is shown.
std::string semPrefixoData(std::string m) { return temPrefixoData(m) ? m.substr(20) : m; }

// The Unix time in µs of a line's own "YYYY/MM/DD HH:MM:SS " prefix (local
// time, as the programs write it); nullopt without one.
std::optional<std::int64_t> microssegundosDoPrefixo(std::string_view m) {
  if (!temPrefixoData(m)) return std::nullopt;
  auto n = [&](size_t i, size_t k) {
    int v = 0;
    // The digits were already checked by temPrefixoData, so no conversion can fail.
    for (size_t j = i; j < i + k; ++j) v = v * 10 + (m[j] - '0');
    return v;
  };
  Instante t = instanteLocal(n(0, 4), n(5, 2), n(8, 2), n(11, 2), n(14, 2), n(17, 2));
  return std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
}

// The lines of one program's file, oldest first.
std::vector<LinhaRegistro> linhasDoArquivo(const std::filesystem::path& caminho, const char* programa) {
  std::vector<LinhaRegistro> linhas;
  std::ifstream f(caminho, std::ios::binary);
  if (!f) return linhas;
  f.seekg(0, std::ios::end);
  // tellg returns -1 on failure, which is clamped to 0 so the file reads as empty.
  const auto tamanho = static_cast<std::size_t>(std::max<std::streamoff>(f.tellg(), 0));
  // A file of 307200 bytes gives inicio 45056, so only its last 262144 bytes are read.
  const std::size_t inicio = tamanho > kFimArquivoRegistro ? tamanho - kFimArquivoRegistro : 0;
  std::string texto(tamanho - inicio, '\0');
  f.seekg(static_cast<std::streamoff>(inicio));
  f.read(texto.data(), static_cast<std::streamsize>(texto.size()));
  // gcount keeps only what was really read, in case the file shrank in the meantime.
  texto.resize(static_cast<std::size_t>(f.gcount()));
  size_t pos = 0;
  if (inicio > 0) {  // the first line read is a piece of one
    pos = texto.find('\n');
    // With no newline in the whole window, all of it is discarded as one partial line.
    pos = pos == std::string::npos ? texto.size() : pos + 1;
  }
  std::optional<std::int64_t> ultima;
  while (pos < texto.size()) {
    size_t fim = texto.find('\n', pos);
    if (fim == std::string::npos) fim = texto.size();
    std::string_view linha(texto.data() + pos, fim - pos);
    pos = fim + 1;
    if (!linha.empty() && linha.back() == '\r') linha.remove_suffix(1);
    if (linha.empty()) continue;
    // An undated line inherits the time of the dated line before it, so continuation lines stay
    // with their message.
    if (auto us = microssegundosDoPrefixo(linha)) ultima = us;
    if (!ultima) continue;  // before the first dated line: its time is unknown
    LinhaRegistro l;
    l.microssegundos = *ultima;
    l.programa = programa;
    l.mensagem = semPrefixoData(utf8Valido(linha));
    l.nivel = nivelDaMensagem(l.mensagem, std::nullopt);
    linhas.push_back(std::move(l));
  }
  return linhas;
}

// Newest first, at most filtro.linhas, of the filter's level.
void escolherLinhas(std::vector<LinhaRegistro>& todas, const FiltroRegistros& filtro, ResultadoRegistros& r) {
  // Stops once filtro.linhas lines are kept. The kept lines are moved out of todas, so its entries
  // are left moved-from.
  for (auto i = todas.begin(); i != todas.end() && static_cast<int>(r.linhas.size()) < filtro.linhas; ++i) {
    bool entra = filtro.nivel == "todos" || i->nivel == "erro" || (filtro.nivel == "aviso" && i->nivel == "aviso");
    if (entra) r.linhas.push_back(std::move(*i));
  }
}

std::optional<std::string> campoTexto(const nlohmann::json& j, const char* chave) {
  auto i = j.find(chave);
  if (i == j.end()) return std::nullopt;
  if (i->is_string()) return i->get<std::string>();
  // The journal writes a field that is not valid UTF-8 as an array of bytes.
  if (i->is_array()) {
    std::string bytes;
    for (const auto& b : *i) {
      // Any element that is not an unsigned number up to 255 rejects the whole field.
      if (!b.is_number_unsigned() || b.get<unsigned>() > 255) return std::nullopt;
      bytes += static_cast<char>(b.get<unsigned>());
    }
    return utf8Valido(bytes);
  }
  return std::nullopt;
}

}  // namespace

const std::array<ProgramaRegistro, 7>& programasRegistro() {
  static const std::array<ProgramaRegistro, 7> programas{{
      {"collector", "estacao-collector.service"},
      {"collector-basic", "estacao-collector-basic.service"},
      {"sampler", "estacao-sampler.service"},
      {"amostra", "estacao-amostra.service"},
      {"uploader", "estacao-uploader.service"},
      {"web", "estacao-web.service"},
      {"rede", "estacao-rede.service"},
  }};
  return programas;
}

Resultado<FiltroRegistros> lerFiltroRegistros(std::string_view programa, std::string_view nivel,
                                              std::string_view linhas) {
  FiltroRegistros f;
  if (!programa.empty() && programa != "todos") {
    auto& p = programasRegistro();
    auto i = std::find_if(p.begin(), p.end(), [&](const ProgramaRegistro& x) { return programa == x.nome; });
    if (i == p.end()) return falha("programa desconhecido");
    f.programa = i->nome;
  }
  if (!nivel.empty()) {
    if (nivel != "todos" && nivel != "aviso" && nivel != "erro") return falha("nível desconhecido");
    f.nivel = std::string(nivel);
  }
  if (!linhas.empty()) {
    auto n = lerInteiroDecimal(linhas);
    // Text that is not a number, 0 and 1001 all fail here.
    if (!n || *n < 1 || *n > kLinhasRegistroMaximo) return falha("número de linhas fora de 1 a 1000");
    f.linhas = *n;
  }
  return f;
}

std::vector<std::string> argumentosJournal(const FiltroRegistros& filtro) {
  // A level filter is applied only after reading, so 3000 lines are read and filtered here. With
  // nivel "erro" and linhas 200, journalctl gets -n 3000, and fewer than 200 errors may remain.
  const int lidas = filtro.nivel == "todos" ? filtro.linhas : kLinhasLidasComFiltro;
  // Newest first (-r): when the output passes the site's bound, what is cut
  // off is the oldest.
  std::vector<std::string> a{"--no-pager", "--quiet", "-r", "-o", "json",
                             "--output-fields=MESSAGE,PRIORITY,_SYSTEMD_UNIT,SYSLOG_IDENTIFIER",
                             "-n", std::to_string(lidas)};
  // Only fixed unit names reach the command line.
  for (const auto& p : programasRegistro()) {
    // An empty programa adds a -u for each of the seven units, so units outside the table are
    // never shown.
    if (filtro.programa.empty() || filtro.programa == p.nome) {
      a.push_back("-u");
      a.push_back(p.unidade);
    }
  }
  return a;
}

std::string nivelDaMensagem(std::string_view m, std::optional<int> prioridade) {
  // Priorities 0 to 3 are errors whatever the text. The tags are checked before priority 4, so a
  // warning-priority line holding "[ERRO]" counts as an error.
  if (prioridade && *prioridade <= 3) return "erro";
  if (m.find("[ERRO]") != std::string_view::npos || m.find("[FATAL]") != std::string_view::npos ||
      m.starts_with("Erro") || m.starts_with("Falha")) {
    return "erro";
  }
  if ((prioridade && *prioridade == 4) || m.find("[AVISO]") != std::string_view::npos) return "aviso";
  return "info";
}

std::vector<LinhaRegistro> interpretarJournal(std::string_view saida) {
  std::vector<LinhaRegistro> linhas;
  size_t inicio = 0;
  while (inicio < saida.size()) {
    size_t fim = saida.find('\n', inicio);
    if (fim == std::string_view::npos) fim = saida.size();
    auto texto = saida.substr(inicio, fim - inicio);
    inicio = fim + 1;
    auto j = nlohmann::json::parse(texto, nullptr, false);
    // A line that is not a JSON object, such as a last line cut short, is skipped without error.
    if (j.is_discarded() || !j.is_object()) continue;
    auto tempo = campoTexto(j, "__REALTIME_TIMESTAMP");
    auto mensagem = campoTexto(j, "MESSAGE");
    if (!tempo || !mensagem) continue;
    LinhaRegistro l;
    try {
      // stoll throws on text that is not a number, and that record is dropped.
      l.microssegundos = std::stoll(*tempo);
    } catch (const std::exception&) {
      continue;
    }
    std::optional<int> prioridade;
    if (auto p = campoTexto(j, "PRIORITY")) {
      if (auto n = lerInteiroDecimal(*p)) prioridade = *n;
    }
    // A known unit's name replaces the journal's identifier.
    l.programa = campoTexto(j, "SYSLOG_IDENTIFIER").value_or("");
    if (auto u = campoTexto(j, "_SYSTEMD_UNIT")) {
      for (const auto& p : programasRegistro()) {
        if (*u == p.unidade) l.programa = p.nome;
      }
    }
    l.mensagem = semPrefixoData(utf8Valido(*mensagem));
    l.nivel = nivelDaMensagem(l.mensagem, prioridade);
    linhas.push_back(std::move(l));
  }
  return linhas;
}

Resultado<ResultadoRegistros> lerRegistros(const ExecutorComandos& comandos, const FiltroRegistros& filtro) {
  auto saida = executarComandoSite(comandos, "journalctl", argumentosJournal(filtro));
  if (!saida) return std::unexpected(saida.error());
  // journalctl ends with 1 when the journal is closed to the caller (not in
  // the systemd-journal group) and prints nothing then.
  if (saida->status != 0 && saida->saida.empty()) {
    return falha("journalctl terminou com status " + std::to_string(saida->status));
  }
  ResultadoRegistros r;
  // cortada is set by the command seam when the output passed its bound.
  r.cortado = saida->cortada;
  auto todas = interpretarJournal(saida->saida);
  escolherLinhas(todas, filtro, r);
  return r;
}

Resultado<ResultadoRegistros> lerRegistrosArquivos(const std::string& pasta, const FiltroRegistros& filtro) {
  std::error_code erro;
  // The error_code overload makes a filesystem error read as "not a folder" instead of throwing.
  if (!std::filesystem::is_directory(pasta, erro)) return falha("pasta de registros " + pasta + " não encontrada");
  std::vector<LinhaRegistro> todas;
  for (const auto& p : programasRegistro()) {
    if (!filtro.programa.empty() && filtro.programa != p.nome) continue;
    auto linhas = linhasDoArquivo(std::filesystem::path(pasta) / (std::string(p.nome) + ".log"), p.nome);
    // Newest first within the file, so that lines of the same second keep their order.
    todas.insert(todas.end(), std::make_move_iterator(linhas.rbegin()), std::make_move_iterator(linhas.rend()));
  }
  // Sorts by time, newest first. Being stable, it keeps the newest-first order of same-time lines
  // within a file, and the table's program order for ties across files.
  std::stable_sort(todas.begin(), todas.end(),
                   [](const LinhaRegistro& a, const LinhaRegistro& b) { return a.microssegundos > b.microssegundos; });
  ResultadoRegistros r;
  escolherLinhas(todas, filtro, r);
  return r;
}

}  // namespace estacao
