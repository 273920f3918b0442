/*
 * Answers the site's requests in `pedidos_central`. A watch thread polls the table, expires stale
 * rows, claims each fresh row with an update that must affect exactly one row, and hands it to one
 * of two worker threads: one for tests, one for every other kind. A worker runs
 * executarPedidoCentral, stores the JSON as the row's result and then frees its slot flag.
 * Delivery requests call the scheduled job functions through executarNaVez, so they queue behind a
 * run of the same job instead of overlapping it. The destructor sets parado_, wakes the watch and
 * joins all three threads.
 */
#include "uploader/pedidos_central.h"

#include <fmt/format.h>

#include "common/log.h"
#include "uploader/agenda.h"
#include "uploader/consultas.h"
#include "uploader/saude_envio.h"
#include "uploader/sincronizacao.h"

namespace estacao {

namespace {

// A failed count becomes JSON null, so the reply tells "unknown" apart from zero.
Json ouNulo(const std::optional<long long>& v) { return v ? Json(*v) : Json(nullptr); }

// Runs `tarefa` once, waiting (up to 10 minutes) for a run of the same job
// that is under way to end first: the run asked for starts after it.
void executarNaVez(const ContextoUploader& ctx, void (*tarefa)(const ContextoUploader&)) {
  // Used only when the context has no shared turn. A fresh VezTarefas per call excludes no other
  // run.
  VezTarefas local;
  auto rodando = (ctx.vez ? ctx.vez : &local)->de(tarefa);
  auto limite = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  // Polls every 200 ms until this call flips the job's flag from false to true. After 10 minutes
  // it returns without running the job, and the caller then reports the unchanged counts and the
  // last recorded error.
  while (rodando->exchange(true)) {
    if (std::chrono::steady_clock::now() > limite) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  // Clears the flag when the scope ends, also when `tarefa` throws, so one failed run does not
  // lock the job out.
  struct Liberar {
    std::atomic<bool>& r;
    ~Liberar() { r = false; }
  } liberar{*rodando};
  tarefa(ctx);
}

// The failure the job's latest run recorded in `saude_envio`, or null.
Json erroDaTarefa(const ContextoUploader& ctx, std::string_view tarefa) {
  // Column 0 is the failed flag and column 1 the error text. A missing row, a zero flag or a null
  // text all give null, so an error text kept after a later success is not reported.
  auto linha = ctx.banco.consultarLinha(consultas::kSaudeDaTarefa, {std::string(tarefa)});
  // A read failure is itself returned as the error, which makes `sucesso` false for "enviar".
  if (!linha) return "Falha ao ler a saúde do envio: " + linha.error().texto;
  if (!*linha) return nullptr;
  auto falhou = (**linha).inteiro(0);
  if (!falhou || *falhou == 0 || (**linha).nulo(1)) return nullptr;
  auto erro = (**linha).texto(1);
  return erro ? Json(*erro) : Json(nullptr);
}

Json enviarAgora(const ContextoUploader& ctx, std::string_view nome, void (*tarefa)(const ContextoUploader&),
                 std::optional<long long> (*contar)(const ContextoUploader&)) {
  // The job functions return nothing. The counts before and after bracket the run, and the error
  // is read back from `saude_envio`, which the job writes itself.
  Json parte;
  parte["pendentes_antes"] = ouNulo(contar(ctx));
  executarNaVez(ctx, tarefa);
  parte["pendentes_depois"] = ouNulo(contar(ctx));
  parte["erro"] = erroDaTarefa(ctx, nome);
  return parte;
}

}  // namespace

Json executarPedidoCentral(const ContextoUploader& ctx, std::string_view acao) {
  Json r;
  // Texts that come from the database or a peer go out as valid UTF-8: the
  // JSON writer refuses anything else.
  r["acao"] = textoErroGravavel(acao, 40);
  auto inicio = std::chrono::steady_clock::now();
  // Elapsed time is used only for "enviar". "testar" reports the post's own duration measured in
  // postarStatus.
  auto ms = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - inicio).count();
  };
  if (acao == kPedidoTestar) {
    ResultadoStatus s = postarStatus(ctx);
    r["sucesso"] = s.sucesso;
    r["status_http"] = s.statusHTTP ? Json(s.statusHTTP) : Json(nullptr);
    r["duracao_ms"] = s.duracao.count();
    r["erro"] = s.sucesso ? Json(nullptr) : Json(textoErroGravavel(s.erro, 2000));
    r["url"] = textoErroGravavel(s.url, 2000);
  } else if (acao == kPedidoEnviar) {
    // Events run first, then samples, one after the other on this thread. Each may wait up to 10
    // minutes for its turn.
    Json eventos = enviarAgora(ctx, kSaudeEventos, enviarEventos, contarEventosPendentes);
    Json amostras = enviarAgora(ctx, kSaudeAmostras, enviarAmostras, contarAmostrasPendentes);
    // The request succeeds only when neither job's latest run is recorded as failed.
    r["sucesso"] = eventos["erro"].is_null() && amostras["erro"].is_null();
    r["duracao_ms"] = ms();
    r["eventos"] = std::move(eventos);
    r["amostras"] = std::move(amostras);
  } else {
    r["sucesso"] = false;
    r["erro"] = "ação desconhecida";
  }
  return r;
}

VigiaPedidos::VigiaPedidos(const ContextoUploader& ctx, std::chrono::milliseconds intervalo)
    : ctx_(ctx), intervalo_(intervalo) {}

VigiaPedidos::~VigiaPedidos() {
  {
    std::lock_guard t(trava_);
    parado_ = true;
  }
  parar_.notify_all();
  if (vigia_.joinable()) vigia_.join();
  if (trabalhoTeste_.joinable()) trabalhoTeste_.join();
  if (trabalhoEnvio_.joinable()) trabalhoEnvio_.join();
}

void VigiaPedidos::iniciar() {
  // parado_ is read under the lock, but examinar runs without it, so the destructor can set the
  // flag meanwhile. wait_for returns as soon as it is notified, so shutdown does not wait out the
  // interval.
  vigia_ = std::thread([this] {
    std::unique_lock t(trava_);
    while (!parado_) {
      t.unlock();
      (void)examinar();
      t.lock();
      parar_.wait_for(t, intervalo_, [this] { return parado_; });
    }
  });
}

int VigiaPedidos::examinar() {
  struct Pendente {
    int id;
    std::string acao;
    bool vencido;
  };
  std::vector<Pendente> pendentes;
  auto r = ctx_.banco.consultar(consultas::kPedidosNaoAtendidos, {}, [&](const Linha& l) {
    auto id = l.inteiro(0);
    auto acao = l.texto(1);
    auto vencido = l.inteiro(2);
    if (id && acao && vencido) pendentes.push_back({*id, *acao, *vencido != 0});
  });
  if (!r) return 0;  // the database is away: the next look tries again
  int iniciados = 0;
  for (auto& p : pendentes) {
    if (p.vencido) {
      (void)ctx_.banco.executar(consultas::kExpirarPedido, {static_cast<long long>(p.id)});
      continue;
    }
    // "testar" on one slot, everything else (an unknown kind is answered
    // there at once) on the other.
    const bool teste = p.acao == kPedidoTestar;
    std::atomic<bool>& ocupado = teste ? testando_ : enviando_;
    if (ocupado.exchange(true)) continue;  // taken at a later look
    // Any count other than one affected row means this look did not take the row, so the slot is
    // released and the row is skipped.
    auto tomado = ctx_.banco.executar(consultas::kAtenderPedido, {static_cast<long long>(p.id)});
    if (!tomado || tomado->linhasAfetadas != 1) {
      ocupado = false;
      continue;
    }
    // Checked under trava_: once the destructor has set parado_, no new worker thread is assigned.
    std::lock_guard t(trava_);
    if (parado_) {
      ocupado = false;
      break;
    }
    std::thread& vaga = teste ? trabalhoTeste_ : trabalhoEnvio_;
    // The join is also required because assigning to a joinable std::thread calls std::terminate.
    if (vaga.joinable()) vaga.join();  // its run has ended: it freed the slot
    // `ocupado` refers to a member flag, so it outlives the worker, which clears it when done.
    vaga = std::thread([this, id = p.id, acao = p.acao, &ocupado] { atender(id, acao, ocupado); });
    ++iniciados;
  }
  return iniciados;
}

void VigiaPedidos::atender(int id, std::string acao, std::atomic<bool>& ocupado) {
  logf("[SISTEMA] Pedido {} do site: {}.", id, acao == kPedidoTestar ? "testar a conexão com a central"
                                             : acao == kPedidoEnviar ? "enviar pendências agora"
                                                                     : acao);
  std::string resultado;
  try {
    // An exception derived from std::exception, thrown while running or serializing, becomes a
    // fixed failure object, so the row still gets a result.
    resultado = textoJSON(executarPedidoCentral(ctx_, acao));
  } catch (const std::exception& e) {
    resultado = "{\"sucesso\":false,\"erro\":\"resultado ilegível\"}";
    logf("[ERRO] Resultado do pedido {} não pôde ser escrito: {}", id, e.what());
  }
  if (auto r = ctx_.banco.executar(consultas::kConcluirPedido, {resultado, static_cast<long long>(id)}); !r) {
    logf("[ERRO] Falha ao gravar o resultado do pedido {}: {}", id, r.error().texto);
  }
  (void)ctx_.banco.executar(consultas::kApagarPedidosAntigos);
  // The flag is freed last, so the next request of this kind is taken only after this result is
  // stored.
  ocupado = false;
}

}  // namespace estacao
