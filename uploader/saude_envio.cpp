/*
 * Records the health of the delivery jobs. registrarSaudeEnvio upserts the job's `saude_envio` row
 * with the run's outcome, the pending count and the job's expected interval. intervaloTarefaEnvio
 * derives that interval from the job's cron expression in the schedule. Error text is made
 * storable by textoErroGravavel, which keeps valid UTF-8 sequences, turns each invalid byte into
 * '?' and stops before the byte limit. The pending counters run a single-value count query and
 * give nullopt on any failure.
 */
#include "uploader/saude_envio.h"

#include <optional>

#include "common/log.h"
#include "uploader/agenda.h"
#include "uploader/consultas.h"
#include "uploader/cron.h"
#include "uploader/sincronizacao.h"

namespace estacao {

int intervaloTarefaEnvio(const ContextoUploader& ctx, std::string_view tarefa) {
  // The schedule lists jobs by function pointer, so the name is mapped to its function. An unknown
  // name gives nullptr, the loop skips every entry, and the result is 0.
  void (*funcao)(const ContextoUploader&) = tarefa == kSaudeStatus    ? enviarStatus
                                            : tarefa == kSaudeEventos  ? enviarEventos
                                            : tarefa == kSaudeAmostras ? enviarAmostras
                                                                       : nullptr;
  for (const TarefaAgendada& j : agendaUploader()) {
    if (!funcao || j.tarefa != funcao) continue;
    auto expressao = interpretarCron(expressaoTarefa(j, ctx));
    // An unparsable expression, or one without two further firings, yields 0, which
    // registrarSaudeEnvio treats as an unknown job.
    if (!expressao) return 0;
    auto primeiro = proximoDisparo(*expressao, ctx.relogio.agora());
    auto segundo = primeiro ? proximoDisparo(*expressao, *primeiro) : std::nullopt;
    if (!segundo) return 0;
    return static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(*segundo - *primeiro).count());
  }
  return 0;
}

namespace {

// The length of the valid UTF-8 sequence at the start of `s`, or 0.
size_t sequenciaValida(std::string_view s) {
  auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = b(0);
  if (c < 0x80) return 1;
  size_t n;
  unsigned minimo;
  unsigned cp;
  // The lead byte sets the length, the smallest code point allowed for that length, and the
  // payload bits. 0xC0, 0xC1 and bytes from 0xF5 up are refused at once.
  if (c >= 0xC2 && c <= 0xDF) { n = 2; minimo = 0x80; cp = c & 0x1F; }
  else if (c >= 0xE0 && c <= 0xEF) { n = 3; minimo = 0x800; cp = c & 0x0F; }
  else if (c >= 0xF0 && c <= 0xF4) { n = 4; minimo = 0x10000; cp = c & 0x07; }
  else return 0;
  // A sequence cut off by the end of the text is invalid, so each of its bytes later becomes '?'.
  if (s.size() < n) return 0;
  for (size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
    // For example, E2 82 AC gives 0x2, then 0x82, then 0x20AC. That is at least 0x800 and not a
    // surrogate, so the length is 3.
    cp = (cp << 6) | (b(i) & 0x3F);
  }
  // Overlong forms, surrogates and code points past U+10FFFF are not text.
  if (cp < minimo || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return 0;
  return n;
}

std::optional<long long> contar(const ContextoUploader& ctx, std::string_view sql) {
  auto linha = ctx.banco.consultarLinha(sql);
  // A query error, no row, or a value that does not read as a 64-bit integer all give nullopt.
  if (!linha || !*linha) return std::nullopt;
  auto v = (**linha).inteiro64(0);
  if (!v) return std::nullopt;
  return *v;
}

}  // namespace

std::string textoErroGravavel(std::string_view texto, size_t maximo) {
  std::string saida;
  saida.reserve(std::min(texto.size(), maximo));
  while (!texto.empty()) {
    size_t n = sequenciaValida(texto);
    // Only the one invalid byte is replaced and skipped, so the next byte is tried as a fresh
    // start.
    std::string_view parte = n ? texto.substr(0, n) : std::string_view("?");
    // Stops at the first piece that would overflow, so a multibyte character is never split. With
    // `maximo` 3, "ab€" gives "ab".
    if (saida.size() + parte.size() > maximo) break;
    saida += parte;
    texto.remove_prefix(n ? n : 1);
  }
  return saida;
}

Resultado<> registrarSaudeEnvio(const ContextoUploader& ctx, std::string_view tarefa, const ExecucaoEnvio& e) {
  int intervalo = intervaloTarefaEnvio(ctx, tarefa);
  // Nothing is written for a 0 interval: either the name is not a delivery job, or its schedule
  // gives no two next firings.
  if (intervalo == 0) return falha(fmt::format("tarefa de envio desconhecida: {}", tarefa));
  bool falhou = e.falhas > 0;
  // A run with failures still counts as a success when at least one item got through. For example,
  // 3 delivered and 1 failed sets both `sucesso` and `falhou`.
  bool sucesso = !falhou || e.entregues > 0;
  // The order must match the placeholders of kGravarSaudeEnvio, where `falhou` is bound twice.
  auto r = ctx.banco.executar(consultas::kGravarSaudeEnvio,
                               {std::string(tarefa), static_cast<long long>(intervalo),
                                static_cast<long long>(sucesso), static_cast<long long>(falhou),
                                falhou ? Parametro(textoErroGravavel(e.erro)) : Parametro(nullptr),
                                static_cast<long long>(falhou), e.pendentes});
  if (!r) return std::unexpected(r.error());
  return {};
}

void anotarSaudeEnvio(const ContextoUploader& ctx, std::string_view tarefa, const ExecucaoEnvio& execucao) {
  if (auto r = registrarSaudeEnvio(ctx, tarefa, execucao); !r) {
    logf("[ERRO] Falha ao registrar a saúde do envio ({}): {}", tarefa, r.error().texto);
  }
}

std::optional<long long> contarEventosPendentes(const ContextoUploader& ctx) {
  return contar(ctx, consultas::kContarEventosPendentes);
}

std::optional<long long> contarAmostrasPendentes(const ContextoUploader& ctx) {
  return contar(ctx, consultas::kContarAmostrasPendentes);
}

}  // namespace estacao
