/*
 * Wraps a DestinoRegistros so that each passage is first fed to a lane-health evaluator, whose
 * state changes are written as events through the same destination. A background thread advances
 * the evaluator on a timer, rereads the active lanes now and then, and mirrors each lane's state
 * into saude_faixas. The evaluator, alterado_ and parar_ are shared with that thread under trava_;
 * database and destination calls run with the lock released.
 */
#include "collector/destino_saude.h"

#include <map>

#include "collector/consultas.h"
#include "common/log.h"
#include "estacao/faixas.h"
#include "protocolo/quadro.h"

namespace estacao {

namespace {
using Monotonico = std::chrono::steady_clock;
}

DestinoComSaude::DestinoComSaude(DestinoRegistros& destino, Banco& banco, LimitesSaude limites, Opcoes opcoes,
                                 const Relogio& relogio)
    : destino_(destino), banco_(banco), opcoes_(opcoes), relogio_(relogio), avaliador_(limites, relogio.agora()) {
  // Runs before the thread starts, so no lock is needed yet; if the lane query fails,
  // definirAtivas is skipped.
  if (auto ativas = lerAtivas()) avaliador_.definirAtivas(*ativas, relogio_.agora());
  retomarAnterior();
  tarefa_ = std::thread([this] { executar(); });
}

DestinoComSaude::~DestinoComSaude() {
  {
    // Setting parar_ under the lock keeps executar's wait predicate from missing it; join also
    // waits for a table write in progress.
    std::lock_guard t(trava_);
    parar_ = true;
  }
  sinal_.notify_all();
  tarefa_.join();
}

void DestinoComSaude::gravarPassagem(const LeituraTrafego& passagem, Instante recebidoEm) {
  std::vector<MudancaSaude> mudancas;
  {
    std::lock_guard t(trava_);
    mudancas = avaliador_.registrarPassagem(passagem.faixa, passagem.tempoOcupacaoMs, passagem.tempoVelocidadeMs,
                                            recebidoEm);
  }
  // Changes of bins that closed before this passage go first.
  registrar(mudancas);
  destino_.gravarPassagem(passagem, recebidoEm);
}

// Events pass straight through; only passages feed the evaluator.
void DestinoComSaude::gravarEvento(const EventoPlaca& evento, Instante recebidoEm) {
  destino_.gravarEvento(evento, recebidoEm);
}

std::optional<SituacaoFaixa> DestinoComSaude::situacao(int faixa) const {
  std::lock_guard t(trava_);
  return avaliador_.situacao(faixa);
}

// Every caller here calls this with trava_ released. It sets alterado_ so that the next tick
// rewrites the table.
void DestinoComSaude::registrar(const std::vector<MudancaSaude>& mudancas) {
  if (mudancas.empty()) return;
  for (const MudancaSaude& m : mudancas) {
    // Health events carry message id 0 and the change's own time, not the current time.
    destino_.gravarEvento(EventoPlaca{0, static_cast<std::uint16_t>(codigoEventoSaude(m))}, m.quando);
  }
  std::lock_guard t(trava_);
  alterado_ = true;
  sinal_.notify_all();
}

// Starts from every lane 1 to kFaixasSaude and removes only those with a row whose esta_ativa is
// not 1; for example, rows (3,0) and (5,1) remove lane 3 alone, and lanes without a row stay
// active.
std::optional<std::set<int>> DestinoComSaude::lerAtivas() {
  std::set<int> ativas;
  for (int f = 1; f <= kFaixasSaude; ++f) ativas.insert(f);
  auto r = banco_.consultar(consultas::kFaixasConfiguradas, {kFaixasPlaca}, [&](const Linha& l) {
    auto faixa = l.inteiro(0);
    auto ativa = l.inteiro(1);
    // As on the site's lane list: a row that cannot be
    // read as two integers is skipped (the lane stays active).
    if (faixa && ativa && *ativa != 1) ativas.erase(*faixa);
  });
  // A failed query gives nullopt, so callers keep the current set instead of treating every lane
  // as active.
  if (!r) return std::nullopt;
  return ativas;
}

void DestinoComSaude::retomarAnterior() {
  std::map<int, Instante> ultimas;
  // One lookup per lane on idx_leituras_faixa.
  auto r = banco_.consultar(consultas::kUltimaPassagemDeCadaFaixa, {kFaixasPlaca}, [&](const Linha& l) {
    auto faixa = l.inteiro(0);
    auto quando = l.dataHora(1);
    if (faixa && quando) ultimas[*faixa] = *quando;
  });
  // Without them the lanes start as if just seen: a silence is found later, never wrongly.
  if (!r) logf("[AVISO] Saúde das faixas: últimas passagens não lidas: {}", r.error().texto);
  // Rows with unreadable fields or an unknown state text are skipped, so that lane resumes without
  // a prior state.
  std::map<int, SituacaoFaixa> anteriores;
  r = banco_.consultar(consultas::kSaudeFaixasAnterior, {kFaixasPlaca}, [&](const Linha& l) {
    auto faixa = l.inteiro(0);
    auto texto = l.texto(1);
    auto desde = l.dataHora(2);
    if (!faixa || !texto || !desde) return;
    if (auto estado = lerEstadoFaixa(*texto)) anteriores[*faixa] = {*estado, *desde};
  });
  if (!r) logf("[AVISO] Saúde das faixas: estados anteriores não lidos: {}", r.error().texto);
  // A single time is used for every lane, so they all resume at the same instant.
  const Instante agora = relogio_.agora();
  for (int f = 1; f <= kFaixasSaude; ++f) {
    auto u = ultimas.find(f);
    auto a = anteriores.find(f);
    avaliador_.retomar(f, u == ultimas.end() ? std::nullopt : std::optional(u->second),
                       a == anteriores.end() ? std::nullopt : std::optional(a->second), agora);
  }
}

Resultado<> DestinoComSaude::gravarTabela() {
  std::vector<std::pair<int, SituacaoFaixa>> linhas;
  std::string inativas;
  {
    // The lock is held only for the snapshot; alterado_ is cleared here, so a change arriving
    // during the writes sets it again and triggers another write.
    std::lock_guard t(trava_);
    for (int f = 1; f <= kFaixasSaude; ++f) {
      if (auto s = avaliador_.situacao(f)) {
        linhas.emplace_back(f, *s);
      } else {
        // For example, inactive lanes 3 and 7 give "3,7".
        inativas += inativas.empty() ? std::to_string(f) : "," + std::to_string(f);
      }
    }
    alterado_ = false;
  }
  std::string agora = textoDataHora(relogio_.agora());
  for (const auto& [faixa, s] : linhas) {
    auto r = banco_.executar(
        consultas::kGravarSaudeFaixa,
        {static_cast<long long>(faixa), std::string(textoEstadoFaixa(s.estado)), textoDataHora(s.desde), agora});
    // The first failed upsert stops the write; executar marks the table as changed again.
    if (!r) return std::unexpected(r.error());
  }
  if (!inativas.empty()) {
    // Lane numbers 1 to 8 only: the list holds nothing but digits and commas.
    auto r = banco_.executar(std::string(consultas::kApagarSaudeFaixas) + inativas + ")");
    if (!r) return std::unexpected(r.error());
  }
  return {};
}

void DestinoComSaude::executar() {
  // The constructor has just read the lanes, so the next read is one interval away; the table
  // write is due immediately.
  auto proximaLeitura = Monotonico::now() + opcoes_.intervaloFaixas;
  auto proximaAtualizacao = Monotonico::now();
  auto proximaTentativa = Monotonico::now();
  std::unique_lock t(trava_);
  while (!parar_) {
    sinal_.wait_for(t, opcoes_.intervaloTique, [&] { return parar_; });
    if (parar_) break;
    auto mudancas = avaliador_.avancar(relogio_.agora());
    auto agoraMono = Monotonico::now();
    bool lerFaixas = agoraMono >= proximaLeitura;
    // Unlocked for the event and database work, and locked again at the bottom of the loop before
    // parar_ is checked.
    t.unlock();
    registrar(mudancas);
    if (lerFaixas) {
      proximaLeitura = agoraMono + opcoes_.intervaloFaixas;
      if (auto ativas = lerAtivas()) {
        std::vector<MudancaSaude> m;
        {
          std::lock_guard t2(trava_);
          m = avaliador_.definirAtivas(*ativas, relogio_.agora());
        }
        registrar(m);
      }
    }
    bool escrever;
    {
      std::lock_guard t2(trava_);
      // After a failure at T, proximaTentativa and proximaAtualizacao are both T plus
      // intervaloNovaTentativa, so nothing is written before then.
      escrever = (alterado_ && agoraMono >= proximaTentativa) || agoraMono >= proximaAtualizacao;
    }
    if (escrever) {
      auto r = gravarTabela();
      if (r) {
        proximaAtualizacao = agoraMono + opcoes_.intervaloAtualizacao;
      } else {
        {
          std::lock_guard t2(trava_);
          alterado_ = true;
        }
        proximaTentativa = agoraMono + opcoes_.intervaloNovaTentativa;
        proximaAtualizacao = proximaTentativa;
        // 1146 is the server's missing-table error; it is warned about once, while other failures
        // are retried without a log line.
        if (r.error().eh(TipoErro::banco, 1146)) {
          if (!avisouTabela_) logf("[AVISO] Sem a tabela saude_faixas ({}): carregue sql/schema.sql", r.error().texto);
          avisouTabela_ = true;
        }
      }
    }
    t.lock();
  }
}

}  // namespace estacao
