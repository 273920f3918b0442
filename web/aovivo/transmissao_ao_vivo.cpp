/*
 * Keeps one reader thread alive while anyone watches. entrar registers a viewer's event channel
 * and starts ler if it is not running. ler polls the database for passages with ids above
 * ultimoId_, feeds each one to the lane diagnostics and broadcasts it. Once per intervaloFaixas it
 * also broadcasts the diagnostics with lane health and checks sessions. The viewer list, the stop
 * flag and the thread handle are shared under trava_, while the rest belongs to the reader thread.
 * The reader ends itself when the list empties, and a later entrar joins it and starts a fresh one
 * that reads its starting point again.
 */
#include "web/aovivo/transmissao_ao_vivo.h"

#include <cmath>

#include "common/log.h"
#include "estacao/leituras_banco.h"
#include "web/aovivo/consultas_ao_vivo.h"
#include "web/site/banco_web.h"
#include "web/site/consultas.h"

namespace estacao {

namespace {

// A health row is "atual" when it was written within 180 s of now in either direction.
constexpr auto kLinhaAtual = std::chrono::seconds(180);

// The blank line ends the frame, so several frames can be joined into one write and still arrive
// as separate events.
std::string evento(std::string_view nome, const Json& dados) {
  std::string texto = "event: ";
  texto += nome;
  texto += "\ndata: ";
  texto += textoJSON(dados);  // compact: one line, as a data field must be
  texto += "\n\n";
  return texto;
}

// Rounds to steps of 1/fator: 57.26 with fator 10 gives round(572.6) / 10 = 57.3.
double arredondar(double valor, double fator) { return std::round(valor * fator) / fator; }

}  // namespace

TransmissaoAoVivo::TransmissaoAoVivo(Banco& banco, const Relogio& relogio, OpcoesAoVivo opcoes)
    : banco_(banco), relogio_(relogio), opcoes_(opcoes) {}

// The thread and viewers are taken out under the lock, but the channels are closed and the thread
// joined after the lock is released. The reader takes trava_ at the top of its loop and in its
// wait, so joining while holding the lock would never return. parar_ plus notify_all wakes a
// waiting reader at once.
TransmissaoAoVivo::~TransmissaoAoVivo() {
  std::thread leitor;
  std::vector<Espectador> restantes;
  {
    std::lock_guard t(trava_);
    parar_ = true;
    leitor = std::move(leitor_);
    restantes = std::move(espectadores_);
  }
  sinal_.notify_all();
  for (auto& e : restantes) e.canal->fechar();
  if (leitor.joinable()) leitor.join();
}

// Closed channels are pruned before counting, so the limit counts only connected viewers. It
// returns nullptr once the site is stopping.
std::shared_ptr<CanalEventos> TransmissaoAoVivo::entrar(std::function<bool()> valido) {
  std::unique_lock t(trava_);
  if (parar_) return nullptr;
  // Viewers that went since the last write no longer hold a place.
  std::erase_if(espectadores_, [](const Espectador& e) { return !e.canal->aberto(); });
  if (espectadores_.size() >= opcoes_.maximoEspectadores) return nullptr;
  auto canal = std::make_shared<CanalEventos>(opcoes_.limiteCanal);
  // The first bytes go out at once, so the client knows the stream is open;
  // then the newest lane diagnostics, if the reader has any yet.
  (void)canal->escrever(": ao vivo\nretry: 3000\n\n");
  if (!ultimoFaixas_.empty()) (void)canal->escrever(ultimoFaixas_);
  espectadores_.push_back({canal, std::move(valido)});
  // What this viewer sees is measured with the settings as they are now.
  recarregarCadastro_ = true;
  // When rodando_ is false but the thread is still joinable, the old reader has already cleared
  // the flag under this lock and is returning. The join is therefore brief, and the thread object
  // can take the new reader.
  if (!rodando_) {
    // The previous reader has left its loop (it clears rodando_ last).
    if (leitor_.joinable()) leitor_.join();
    rodando_ = true;
    leitor_ = std::thread([this] { ler(); });
  }
  return canal;
}

// Counts only open channels, so a viewer that closed but has not been pruned yet is not counted.
unsigned TransmissaoAoVivo::espectadores() const {
  std::lock_guard t(trava_);
  unsigned n = 0;
  for (const auto& e : espectadores_) n += e.canal->aberto();
  return n;
}

bool TransmissaoAoVivo::lendo() const {
  std::lock_guard t(trava_);
  return rodando_;
}

// Logs only the first failure in a run of failures. bancoOk_ stays false until lerPassagens
// succeeds and logs the recovery.
void TransmissaoAoVivo::registrarFalha(const char* oque, const Erro& erro) {
  if (bancoOk_) logf("[AO VIVO] Falha ao ler {}: {}", oque, erro.texto);
  bancoOk_ = false;
}

// Writes go to a copy of the list, so slow writes never hold trava_ against entrar. The later
// prune keeps every open channel, including one added during the writes.
void TransmissaoAoVivo::difundir(const std::string& texto, bool verificarSessoes) {
  std::vector<Espectador> copia;
  {
    std::lock_guard t(trava_);
    copia = espectadores_;
  }
  bool alguemSaiu = false;
  for (auto& e : copia) {
    if (verificarSessoes && e.valido && !e.valido()) {
      e.canal->fechar();
      alguemSaiu = true;
      continue;
    }
    switch (e.canal->escrever(texto)) {
      case CanalEventos::Escrita::aceita: break;
      case CanalEventos::Escrita::atrasado:
        logf("[AO VIVO] Espectador descartado: não acompanhou a transmissão ({} bytes à espera)", opcoes_.limiteCanal);
        alguemSaiu = true;
        break;
      case CanalEventos::Escrita::encerrado: alguemSaiu = true; break;
    }
  }
  if (alguemSaiu) {
    std::lock_guard t(trava_);
    std::erase_if(espectadores_, [](const Espectador& e) { return !e.canal->aberto(); });
  }
}

// Only passages stored after the current newest id are broadcast. It returns false only when that
// id cannot be read, and ler then retries on its next pass. The other reads log their failures and
// carry on with what they got.
bool TransmissaoAoVivo::iniciarLeitura() {
  ++consultas_;
  auto maior = banco_.consultarLinha(consultas::kMaiorIdPassagem);
  if (!maior) {
    registrarFalha("leituras_trafego", maior.error());
    return false;
  }
  // No row, or a NULL maximum from an empty table, starts from id 0.
  ultimoId_ = *maior && !(*maior)->nulo(0) ? (*maior)->inteiro64(0).value_or(0) : 0;
  diagnostico_ = DiagnosticoFaixas{};
  ultimaPorFaixa_.clear();
  ++consultas_;
  auto r = banco_.consultar(consultas::kUltimaPassagemPorFaixa, {static_cast<long long>(kFaixasPlaca)},
                            [&](const Linha& l) {
                              auto faixa = l.inteiro(0);
                              auto quando = l.dataHora(1);
                              if (!faixa || !quando) return;
                              ultimaPorFaixa_[*faixa] = *quando;
                              diagnostico_.conhecerUltimaPassagem(*faixa, *quando);
                            });
  if (!r) registrarFalha("leituras_trafego", r.error());
  // The newest bins, so the diagnostics are whole from the first second.
  const Instante desde = DiagnosticoFaixas::inicioDoBin(relogio_.agora()) - kBinDiagnostico;
  ++consultas_;
  r = banco_.consultar(consultas::kPassagensRecentes,
                       {textoDataHora(desde), ultimoId_, static_cast<long long>(opcoes_.lote) * 8},
                       [&](const Linha& l) {
                         auto faixa = l.inteiro(0), tv = l.inteiro(1), to = l.inteiro(2);
                         auto quando = l.dataHora(3);
                         if (faixa && tv && to && quando) diagnostico_.registrar(*faixa, *tv, *to, *quando);
                       });
  if (!r) registrarFalha("leituras_trafego", r.error());
  lerCadastro();
  lerSaude();
  return true;
}

// Each of the three sets is replaced only when its read succeeds; a failed read keeps the last
// good values.
void TransmissaoAoVivo::lerCadastro() {
  ++consultas_;
  if (auto d = carregarDistancias(banco_)) distancias_ = std::move(*d);
  ++consultas_;
  if (auto c = carregarCategorias(banco_)) categorias_ = std::move(*c);
  ++consultas_;
  std::map<int, std::string> descricoes;
  auto r = banco_.consultar(consultas::kDescricoesCategorias, {}, [&](const Linha& l) {
    if (auto id = l.inteiro(0)) descricoes[*id] = l.texto(1).value_or("");
  });
  if (r) descricoes_ = std::move(descricoes);
}

// Health is replaced only on success, so a failed read keeps showing the last known states.
void TransmissaoAoVivo::lerSaude() {
  ++consultas_;
  ativas_ = lerFaixasAtivas(banco_);
  std::map<int, SaudeFaixa> saude;
  ++consultas_;
  auto r = banco_.consultar(consultas::kLerSaudeFaixas, {static_cast<long long>(kFaixasPlaca)}, [&](const Linha& l) {
    auto faixa = l.inteiro(0);
    auto estado = l.texto(1);
    auto desde = l.dataHora(2), atualizado = l.dataHora(3);
    if (faixa && estado && desde && atualizado) saude[*faixa] = {*estado, *desde, *atualizado};
  });
  if (!r) {
    registrarFalha("saude_faixas", r.error());
    return;
  }
  saude_ = std::move(saude);
  // An emptied table numbers its rows from 1 again.
  ++consultas_;
  // If the table's maximum id fell below the reader's point, the point drops to it. With ultimoId_
  // at 5000 and a new maximum of 3, reads resume after 3.
  auto maior = banco_.consultarLinha(consultas::kMaiorIdPassagem);
  if (maior && *maior && !(*maior)->nulo(0)) {
    long long m = (*maior)->inteiro64(0).value_or(ultimoId_);
    if (m < ultimoId_) ultimoId_ = m;
  }
}

// Returns false when the query fails, with cheio false. Otherwise cheio says whether the query
// reached its limit, so ler reads again without waiting.
bool TransmissaoAoVivo::lerPassagens(bool& cheio) {
  Json lote = Json::array();
  long long lidas = 0;
  ++consultas_;
  auto r = banco_.consultar(
      consultas::kPassagensDesde, {ultimoId_, static_cast<long long>(opcoes_.lote)}, [&](const Linha& l) {
        // Every row counts toward the limit, even one skipped below, so cheio matches what the
        // query returned.
        ++lidas;
        auto id = l.inteiro64(0);
        if (!id) return;
        // The id advances before the fields are checked, so a row with a missing field is skipped
        // once and never read again.
        ultimoId_ = std::max(ultimoId_, *id);
        auto mensagem = l.inteiro(1), faixa = l.inteiro(2), tv = l.inteiro(3), eixos = l.inteiro(4), to = l.inteiro(5);
        auto quando = l.dataHora(6);
        if (!mensagem || !faixa || !tv || !eixos || !to || !quando) return;
        Json p;
        p["id"] = *id;
        p["mensagem"] = *mensagem;
        p["data_hora"] = textoDataHora(*quando);
        p["faixa"] = *faixa;
        // A travel time of 0 gives no speed, so speed, length and class all stay null.
        if (*tv > 0) {
          Medida m = medirPassagem(distanciaDaFaixa(distancias_, *faixa), *tv, *to);
          p["velocidade_kmh"] = arredondar(m.velocidade, 10);
          // Divided by 100 and rounded to 2 decimals: 1234 becomes 12.34.
          p["comprimento_m"] = arredondar(m.comprimento / 100.0, 100);
          size_t celula = static_cast<size_t>(celulaCategoria(m.comprimento, categorias_));
          if (celula < categorias_.size()) {
            auto d = descricoes_.find(categorias_[celula].ID);
            // Falls back to the category id as text when that category has no description.
            p["classe"] = d != descricoes_.end() ? d->second : std::to_string(categorias_[celula].ID);
          } else {
            p["classe"] = nullptr;
          }
        } else {
          p["velocidade_kmh"] = nullptr;
          p["comprimento_m"] = nullptr;
          p["classe"] = nullptr;
        }
        p["eixos"] = *eixos;
        auto anterior = ultimaPorFaixa_.find(*faixa);
        // Needs the lane's previous time, not later than this one: a previous passage at 12:00:05
        // and this one at 12:00:12 give 7.
        if (anterior != ultimaPorFaixa_.end() && anterior->second <= *quando) {
          p["intervalo_s"] = std::chrono::duration_cast<std::chrono::seconds>(*quando - anterior->second).count();
        } else {
          p["intervalo_s"] = nullptr;
        }
        // The lane's newest time only moves forward, so a passage that arrives out of order does
        // not pull it back.
        if (anterior == ultimaPorFaixa_.end() || anterior->second < *quando) ultimaPorFaixa_[*faixa] = *quando;
        p["tempo_velocidade_ms"] = *tv;
        p["tempo_ocupacao_ms"] = *to;
        diagnostico_.registrar(*faixa, *tv, *to, *quando);
        lote.push_back(std::move(p));
      });
  if (!r) {
    registrarFalha("leituras_trafego", r.error());
    cheio = false;
    return false;
  }
  cheio = lidas >= opcoes_.lote;
  // Rows arrive in id order, so erasing from the front keeps the newest. Reading 1000 gives 600
  // omitted and the last 400 sent, and both events go out in one write.
  if (lote.size() > static_cast<size_t>(kPassagensPorEvento)) {
    const size_t omitidas = lote.size() - static_cast<size_t>(kPassagensPorEvento);
    lote.erase(lote.begin(), lote.begin() + static_cast<std::ptrdiff_t>(omitidas));
    difundir(evento("omitidas", Json{{"quantidade", omitidas}}) + evento("passagens", lote));
  } else if (!lote.empty()) {
    difundir(evento("passagens", lote));
  }
  return true;
}

// A lane with no activity row counts as active (1); a lane with no health row gets null.
std::string TransmissaoAoVivo::eventoFaixas(Instante agora) const {
  Json j = diagnostico_.json(agora);
  for (Json& f : j["faixas"]) {
    int n = f["numero_faixa"].get<int>();
    auto a = ativas_.find(n);
    f["esta_ativa"] = a == ativas_.end() ? 1 : a->second;
    auto s = saude_.find(n);
    if (s == saude_.end()) {
      f["saude"] = nullptr;
    } else {
      auto idade = agora - s->second.atualizadoEm;
      f["saude"] = Json{{"estado", s->second.estado},
                        {"desde", textoDataHora(s->second.desde)},
                        {"atualizado_em", textoDataHora(s->second.atualizadoEm)},
                        {"atual", idade <= kLinhaAtual && idade >= -kLinhaAtual}};
    }
  }
  j["banco"] = bancoOk_;
  return evento("faixas", j);
}

// steady_clock paces the loop regardless of wall-clock changes, while relogio_ gives the times
// that are shown and binned. proximaFaixas starts at the epoch, so the first pass sends
// diagnostics at once.
void TransmissaoAoVivo::ler() {
  using Relogio = std::chrono::steady_clock;
  bool iniciado = false;
  Relogio::time_point proximaFaixas{}, proximaSaude{}, proximoCadastro{};
  for (;;) {
    {
      std::lock_guard t(trava_);
      std::erase_if(espectadores_, [](const Espectador& e) { return !e.canal->aberto(); });
      // rodando_ is cleared in the same locked section that finds the list empty. entrar therefore
      // either sees a running reader or starts a new one.
      if (parar_ || espectadores_.empty()) {
        rodando_ = false;  // last: entrar() then joins this thread
        return;
      }
    }
    const auto inicio = Relogio::now();
    bool cheio = false;
    // Until the starting point has been read, each pass only retries the start; no passages are
    // read.
    if (!iniciado) {
      recarregarCadastro_ = false;  // iniciarLeitura reads it
      iniciado = iniciarLeitura();
      bancoOk_ = bancoOk_ || iniciado;
      proximaSaude = inicio + opcoes_.intervaloSaude;
      proximoCadastro = inicio + opcoes_.intervaloCadastro;
    } else {
      // exchange consumes the request atomically, so a change flagged during lerCadastro sets the
      // flag again and is picked up on the next pass.
      if (recarregarCadastro_.exchange(false) || Relogio::now() >= proximoCadastro) {
        lerCadastro();
        proximoCadastro = Relogio::now() + opcoes_.intervaloCadastro;
      }
      bool ok = lerPassagens(cheio);
      if (ok && !bancoOk_) {
        logf("[AO VIVO] Leitura das passagens retomada.");
        bancoOk_ = true;
      }
      if (Relogio::now() >= proximaSaude) {
        lerSaude();
        proximaSaude = Relogio::now() + opcoes_.intervaloSaude;
      }
    }
    if (Relogio::now() >= proximaFaixas) {
      std::string texto = eventoFaixas(relogio_.agora());
      {
        std::lock_guard t(trava_);
        ultimoFaixas_ = texto;
      }
      // Sessions are checked with the diagnostics, once a second.
      difundir(texto, true);
      proximaFaixas = Relogio::now() + opcoes_.intervaloFaixas;
    }
    // A full batch means more are waiting: read again at once.
    if (cheio) continue;
    std::unique_lock t(trava_);
    // The deadline counts from the start of the pass, so reads come about every intervalo whatever
    // they took: a 50 ms read waits 150 ms. parar_ ends the wait early.
    sinal_.wait_until(t, inicio + opcoes_.intervalo, [this] { return parar_; });
  }
}

}  // namespace estacao
