#include "collector/gravador.h"

#include <algorithm>

#include "collector/consultas.h"
#include "collector/registros.h"
#include "common/log.h"

namespace estacao {

namespace {
// Waits on condition variables need the real steady clock itself.
using Monotonico = std::chrono::steady_clock;

std::unique_ptr<Banco> poolProprio(const ConfiguracaoBanco& config) {
  // One connection, never aged out: the statements of a transaction must all
  // go through it.
  auto b = Banco::preparar(config, LimitesPool{1, 1, std::chrono::seconds(0)});
  if (!b) fatalf("Erro crítico no banco: {}\n", b.error().texto);
  return std::move(*b);
}

std::uint64_t sequenciaInicial(const Relogio& relogio) {
  // Microseconds of the wall clock: above any sequence of an earlier run
  // unless the clock went back, and the spool and the database raise it further.
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(relogio.agora().time_since_epoch()).count();
  return us > 0 ? static_cast<std::uint64_t>(us) : 1;
}
}  // namespace

GravadorRegistros::GravadorRegistros(const ConfiguracaoBanco& config, Opcoes opcoes)
    : banco_(poolProprio(config)), opcoes_(std::move(opcoes)) {
  if (opcoes_.lote == 0) opcoes_.lote = 1;
  proximaSequencia_ = sequenciaInicial(*opcoes_.relogio);
  auto gravada = lerSequenciaGravada();
  if (gravada) {
    sequenciaConhecida_ = true;
    proximaSequencia_ = std::max(proximaSequencia_, *gravada + 1);
  } else if (gravada.error().eh(TipoErro::banco, 1146) || gravada.error().eh(TipoErro::banco, 1054)) {
    // A database whose schema was not loaded again since the upgrade: the
    // rows are still written, without the progress row.
    semProgresso_ = true;
    sequenciaConhecida_ = true;
    logf("[AVISO] Sem a linha de progresso do coletor ({}): carregue sql/schema.sql", gravada.error().texto);
  }
  if (!opcoes_.spool.empty()) {
    spool_ = std::make_unique<ArquivoSpool>(opcoes_.spool);
    auto conteudo = spool_->ler();
    if (!conteudo) {
      logf("[SPOOL] Spool ilegível, ignorado: {}", conteudo.error().texto);
    } else {
      if (conteudo->ignoradas > 0) {
        logf("[SPOOL] {} linha(s) incompleta(s) ou inválida(s) ignorada(s) em {}", conteudo->ignoradas,
             opcoes_.spool.string());
      }
      std::size_t recuperados = 0;
      for (const RegistroColetado& r : conteudo->registros) {
        proximaSequencia_ = std::max(proximaSequencia_, r.sequencia + 1);
        if (gravada && r.sequencia <= *gravada) continue;  // committed before the spool could be emptied
        fila_.push_back(Item{r, false, true, Monotonico::now()});
        ++recuperados;
      }
      if (recuperados > 0) {
        logf("[SPOOL] {} registro(s) recuperado(s) de {}", recuperados, opcoes_.spool.string());
      } else if (!conteudo->registros.empty()) {
        verificarSpool_ = true;
      }
    }
  }
  ultimaMarca_ = Monotonico::now() - opcoes_.intervaloMarcaQuieta;
  tarefa_ = std::thread([this] { executar(); });
  if (spool_) tarefaSpool_ = std::thread([this] { vigiarSpool(); });
}

GravadorRegistros::~GravadorRegistros() {
  {
    std::lock_guard t(trava_);
    parar_ = true;
  }
  sinal_.notify_all();
  sinalSpool_.notify_all();
  tarefa_.join();
  if (tarefaSpool_.joinable()) tarefaSpool_.join();
}

void GravadorRegistros::gravarPassagem(const LeituraTrafego& passagem, Instante recebidoEm) {
  Item i;
  i.r.passagem = true;
  i.r.leitura = passagem;
  i.r.recebidoEm = recebidoEm;
  enfileirar(i);
}

void GravadorRegistros::gravarEvento(const EventoPlaca& evento, Instante recebidoEm) {
  Item i;
  i.r.passagem = false;
  i.r.evento = evento;
  i.r.recebidoEm = recebidoEm;
  enfileirar(i);
}

Instante GravadorRegistros::abrirRecepcao() {
  std::unique_lock t(trava_);
  // After the last spool of a stop the reader waits here for the process to
  // end: bytes it read from now on could be kept by nobody.
  vazio_.wait(t, [&] { return !encerrado_; });
  recepcao_ = opcoes_.relogio->agora();
  recepcaoAberta_ = true;
  return recepcao_;
}

bool GravadorRegistros::iniciarLeitura() {
  std::unique_lock t(trava_);
  // Once the line was found empty at a stop, or the stop's last spool is
  // taken, no read starts: the bytes it took off the line could be kept by nobody.
  vazio_.wait(t, [&] { return !encerrado_ && !linhaVazia_; });
  lendo_ = true;
  return encerrando_;
}

void GravadorRegistros::terminarLeitura(bool linhaVazia) {
  {
    std::lock_guard t(trava_);
    lendo_ = false;
    if (linhaVazia && encerrando_) linhaVazia_ = true;
  }
  vazio_.notify_all();
}

void GravadorRegistros::fecharRecepcao() {
  {
    std::lock_guard t(trava_);
    recepcaoAberta_ = false;
  }
  vazio_.notify_all();
}

std::size_t GravadorRegistros::pendentes() const {
  std::lock_guard t(trava_);
  return fila_.size() + emVoo_.size();
}

void GravadorRegistros::fechar() {
  std::lock_guard t(trava_);
  fechado_ = true;
}

void GravadorRegistros::enfileirar(Item item) {
  {
    std::lock_guard t(trava_);
    if (encerrado_) return;
    item.r.sequencia = proximaSequencia_++;
    item.chegada = Monotonico::now();
    while (!fila_.empty() && fila_.size() + emVoo_.size() >= opcoes_.capacidade) {
      fila_.pop_front();
      ++descartados_;
    }
    fila_.push_back(item);
  }
  sinal_.notify_one();
}

// At most one line a second, however fast records are being dropped.
void GravadorRegistros::avisarDescartes(std::unique_lock<std::mutex>& trava) {
  auto agora = Monotonico::now();
  if (descartados_ == 0 || agora < proximoAvisoDescarte_) return;
  std::size_t n = descartados_;
  descartados_ = 0;
  proximoAvisoDescarte_ = agora + std::chrono::seconds(1);
  trava.unlock();
  logf("[AVISO] Fila de gravação cheia: {} registro(s) mais antigo(s) descartado(s)", n);
  trava.lock();
}

Instante GravadorRegistros::marcaAtual() const {
  Instante marca = recepcaoAberta_ ? recepcao_ : opcoes_.relogio->agora();
  if (!fila_.empty()) marca = std::min(marca, fila_.front().r.recebidoEm);
  for (const Item& i : emVoo_) marca = std::min(marca, i.r.recebidoEm);
  return marca;
}

Resultado<std::uint64_t> GravadorRegistros::lerSequenciaGravada() {
  auto linha = banco_->consultarLinha(consultas::kLerSequenciaGravada);
  if (!linha) return std::unexpected(linha.error());
  if (!*linha) return 0;
  auto v = (*linha)->inteiro64(0);
  if (!v) return std::unexpected(v.error());
  return static_cast<std::uint64_t>(*v);
}

void GravadorRegistros::descartarGravados(std::uint64_t gravadaAte) {
  auto jaGravado = [&](const Item& i) { return i.r.sequencia <= gravadaAte; };
  std::erase_if(emVoo_, jaGravado);
  std::erase_if(fila_, jaGravado);
}

Resultado<> GravadorRegistros::gravar(const std::vector<Item>& lote, Instante marca, bool comMarca) {
  std::string agora = textoDataHoraMilissegundos(opcoes_.relogio->agora());
  std::string_view sqlProgresso = comMarca ? consultas::kGravarProgressoComMarca : consultas::kGravarProgressoSemMarca;
  return banco_->transacao([&](ExecutorSql& tx) -> Resultado<> {
    // The progress row first, locked until the commit: a batch of an earlier
    // run still committing holds it, and what it committed is left out here.
    std::uint64_t gravada = 0;
    if (!semProgresso_) {
      auto linha = tx.consultarLinha(consultas::kTravarSequenciaGravada);
      if (!linha) return std::unexpected(linha.error());
      if (*linha) {
        auto v = (*linha)->inteiro64(0);
        if (!v) return std::unexpected(v.error());
        gravada = static_cast<std::uint64_t>(*v);
      }
    }
    std::vector<LinhaLote> linhas;
    linhas.reserve(lote.size());
    for (const Item& i : lote) {
      if (!semProgresso_ && i.r.sequencia <= gravada) continue;
      linhas.push_back(LinhaLote{i.r.passagem, i.r.leitura, i.r.evento, i.r.recebidoEm});
    }
    if (!linhas.empty()) {
      if (auto r = inserirLote(tx, linhas); !r) return r;
    }
    if (semProgresso_) return {};
    Parametros progresso{textoDataHoraMilissegundos(marca), agora,
                         static_cast<long long>(std::max(gravada, lote.back().r.sequencia))};
    if (auto r = tx.executar(sqlProgresso, progresso); !r) return std::unexpected(r.error());
    return {};
  });
}

Resultado<> GravadorRegistros::gravarMarca(Instante marca) {
  if (semProgresso_) return {};
  auto r = banco_->executar(
      consultas::kGravarMarca,
      {textoDataHoraMilissegundos(marca), textoDataHoraMilissegundos(opcoes_.relogio->agora())});
  if (!r) return std::unexpected(r.error());
  return {};
}

Resultado<std::size_t> GravadorRegistros::spoolarPendentes() {
  if (!spool_) return 0;
  std::lock_guard ts(travaSpool_);
  std::vector<RegistroColetado> novos;
  {
    std::lock_guard t(trava_);
    auto escolher = [&](const Item& i) {
      if (!i.noSpool) novos.push_back(i.r);
    };
    for (const Item& i : emVoo_) escolher(i);
    for (const Item& i : fila_) escolher(i);
  }
  if (novos.empty()) return 0;
  if (auto r = spool_->acrescentar(novos); !r) return std::unexpected(r.error());
  std::lock_guard t(trava_);
  // The records appended, by sequence: those written meanwhile are gone from
  // the queue, and records queued meanwhile were not appended.
  std::size_t k = 0;
  auto marcar = [&](Item& i) {
    while (k < novos.size() && novos[k].sequencia < i.r.sequencia) ++k;
    if (k < novos.size() && novos[k].sequencia == i.r.sequencia) i.noSpool = true;
  };
  for (Item& i : emVoo_) marcar(i);
  for (Item& i : fila_) marcar(i);
  return novos.size();
}

// Once a record has waited `intervaloSpool` for its commit, appends it and
// every record queued after it; wakes when the oldest record not yet in the
// spool comes of age.
void GravadorRegistros::vigiarSpool() {
  std::unique_lock t(trava_);
  while (!parar_) {
    std::optional<Monotonico::time_point> maisAntiga;
    for (const Item& i : emVoo_)
      if (!i.noSpool && (!maisAntiga || i.chegada < *maisAntiga)) maisAntiga = i.chegada;
    for (const Item& i : fila_)
      if (!i.noSpool && (!maisAntiga || i.chegada < *maisAntiga)) maisAntiga = i.chegada;
    auto agora = Monotonico::now();
    if (!maisAntiga || *maisAntiga + opcoes_.intervaloSpool > agora) {
      // Nothing waiting, or not long enough yet: look again when the oldest
      // comes of age, or after one interval (records queued meanwhile are
      // younger than that).
      auto prazo = maisAntiga ? *maisAntiga + opcoes_.intervaloSpool : agora + opcoes_.intervaloSpool;
      sinalSpool_.wait_until(t, prazo);
      continue;
    }
    // Everything not yet in the spool goes with it: one write (and one
    // flush) a second during an outage, not one per record as each comes of age.
    t.unlock();
    auto r = spoolarPendentes();
    if (!r) logf("[SPOOL] Falha ao gravar o spool: {}", r.error().texto);
    t.lock();
    if (!r) sinalSpool_.wait_until(t, Monotonico::now() + opcoes_.intervaloSpool);
  }
}

void GravadorRegistros::limparSpoolSeFeito() {
  if (!spool_) return;
  std::lock_guard ts(travaSpool_);
  {
    std::lock_guard t(trava_);
    verificarSpool_ = false;
    auto noSpool = [](const Item& i) { return i.noSpool; };
    if (std::any_of(fila_.begin(), fila_.end(), noSpool) || std::any_of(emVoo_.begin(), emVoo_.end(), noSpool)) return;
  }
  if (auto r = spool_->esvaziar(); !r) logf("[SPOOL] Falha ao esvaziar o spool: {}", r.error().texto);
}

Resultado<std::size_t> GravadorRegistros::salvaguardar(std::chrono::milliseconds prazo) {
  {
    std::unique_lock t(trava_);
    auto limite = Monotonico::now() + prazo;
    vazio_.wait_until(t, limite, [&] { return fila_.empty() && emVoo_.empty() && !recepcaoAberta_; });
    if (fechado_) {
      // The last spool of a stop: the reader takes what the line already
      // holds (a read under way finishes its hand-over, and more reads follow
      // while bytes keep coming) until it finds the line quiet; then none
      // starts. A read still waiting for bytes when the time is up took none.
      encerrando_ = true;
      vazio_.wait_until(t, Monotonico::now() + kPrazoRecepcaoFinal,
                        [&] { return linhaVazia_ && !lendo_ && !recepcaoAberta_; });
      encerrado_ = true;
    }
  }
  if (auto r = spoolarPendentes(); !r) return r;
  std::lock_guard t(trava_);
  auto noSpool = [](const Item& i) { return i.noSpool; };
  return static_cast<std::size_t>(std::count_if(fila_.begin(), fila_.end(), noSpool) +
                                  std::count_if(emVoo_.begin(), emVoo_.end(), noSpool));
}

void GravadorRegistros::executar() {
  std::unique_lock t(trava_);
  for (;;) {
    if (parar_) return;
    avisarDescartes(t);
    if (verificarSpool_) {
      t.unlock();
      limparSpoolSeFeito();
      t.lock();
      continue;
    }
    auto agora = Monotonico::now();
    // Nothing left to probe with (all dropped): the progress row probes instead.
    if (indisponivel_ && fila_.empty() && agora >= proximaTentativa_) indisponivel_ = false;
    auto marcaDevida = ultimaMarca_ + (marcaPendente_ ? opcoes_.intervaloMarca : opcoes_.intervaloMarcaQuieta);
    if (fila_.empty() && !indisponivel_ && agora >= marcaDevida) {
      Instante marca = marcaAtual();
      ultimaMarca_ = agora;
      t.unlock();
      auto r = gravarMarca(marca);
      t.lock();
      if (r) marcaPendente_ = false;
      continue;
    }
    bool esperarTentativa = indisponivel_ && agora < proximaTentativa_;
    if (fila_.empty() || esperarTentativa) {
      auto prazo = esperarTentativa ? proximaTentativa_ : marcaDevida;
      if (descartados_ > 0) prazo = std::min(prazo, proximoAvisoDescarte_);
      sinal_.wait_until(t, prazo);
      continue;
    }
    processarLote(t);
    if (fila_.empty() && emVoo_.empty()) vazio_.notify_all();
  }
}

// Takes a batch off the head of the queue and writes it; under `t`, which it
// releases while the database works.
void GravadorRegistros::processarLote(std::unique_lock<std::mutex>& t) {
  // While unavailable, the head alone probes the database.
  std::size_t n = indisponivel_ ? 1 : std::min(fila_.size(), opcoes_.lote);
  emVoo_.assign(std::make_move_iterator(fila_.begin()), std::make_move_iterator(fila_.begin() + static_cast<long>(n)));
  fila_.erase(fila_.begin(), fila_.begin() + static_cast<long>(n));
  emLote_ = true;
  auto agora = Monotonico::now();
  bool comMarca = agora >= ultimaMarca_ + opcoes_.intervaloMarca;
  // Every record of the batch is committed with the row, so the mark may pass them.
  Instante marca = recepcaoAberta_ ? recepcao_ : opcoes_.relogio->agora();
  if (!fila_.empty()) marca = std::min(marca, fila_.front().r.recebidoEm);
  std::vector<Item> lote = emVoo_;
  bool conhecida = sequenciaConhecida_;
  t.unlock();

  Resultado<> feito;
  if (!conhecida) {
    // After a failure the last batch may have been committed after all: the
    // database's sequence tells which records it already holds.
    auto gravada = lerSequenciaGravada();
    if (!gravada) {
      feito = std::unexpected(gravada.error());
    } else {
      t.lock();
      sequenciaConhecida_ = true;
      descartarGravados(*gravada);
      lote = emVoo_;
      if (lote.empty()) {
        emLote_ = false;
        return;
      }
      t.unlock();
    }
  }
  if (feito) feito = gravar(lote, marca, comMarca);
  if (!feito && !falhaPassageira(feito.error()) && lote.size() > 1) {
    // One row refused for its own values: the others still land, in order.
    for (std::size_t k = 0; k < lote.size(); ++k) {
      Resultado<> um = gravar({lote[k]}, marca, false);
      if (!um && falhaPassageira(um.error())) {
        t.lock();
        emVoo_.erase(emVoo_.begin(), emVoo_.begin() + static_cast<long>(k));
        lote.erase(lote.begin(), lote.begin() + static_cast<long>(k));
        t.unlock();
        feito = um;
        break;
      }
      if (!um && lote[k].r.passagem && !lote[k].tentado) logf("Erro DB (Passagem): {}\n", um.error().texto);
      feito = {};
      comMarca = false;
    }
  }

  t.lock();
  emLote_ = false;
  if (feito || !falhaPassageira(feito.error())) {
    // Written, or refused for its own values: either way the head moves on.
    bool spoolGravado = std::any_of(emVoo_.begin(), emVoo_.end(), [](const Item& i) { return i.noSpool; });
    emVoo_.clear();
    indisponivel_ = false;
    marcaPendente_ = true;
    if (comMarca && feito) {
      ultimaMarca_ = agora;
      marcaPendente_ = !fila_.empty();
    }
    if (spoolGravado) verificarSpool_ = true;
    if (!feito && lote.size() == 1 && lote[0].r.passagem && !lote[0].tentado) {
      t.unlock();
      logf("Erro DB (Passagem): {}\n", feito.error().texto);
      t.lock();
    }
    return;
  }
  // Unavailable: the batch goes back to the head, in order.
  indisponivel_ = true;
  sequenciaConhecida_ = false;
  proximaTentativa_ = Monotonico::now() + opcoes_.intervaloNovaTentativa;
  bool novoTentado = false;
  for (Item& i : emVoo_) {
    if (i.r.passagem && !i.tentado) novoTentado = true;
    if (i.r.passagem) i.tentado = true;
  }
  fila_.insert(fila_.begin(), std::make_move_iterator(emVoo_.begin()), std::make_move_iterator(emVoo_.end()));
  emVoo_.clear();
  while (fila_.size() > opcoes_.capacidade) {
    fila_.pop_front();
    ++descartados_;
  }
  // Logged once the records are back in the queue, so whoever sees the line
  // sees the queue as it now stands.
  if (novoTentado) {
    t.unlock();
    logf("Erro DB (Passagem): {}\n", feito.error().texto);
    t.lock();
  }
}

}  // namespace estacao
