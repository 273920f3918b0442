/*
 * Implements lane health. AvaliadorSaude keeps, for each lane, short deques of passage counts and
 * occupancy milliseconds per bin, with the open bin last, plus the last passage time and the
 * current run of identical readings. registrarPassagem and definirAtivas call avancar first.
 * avancar closes each ended bin through fecharBin, which runs julgar on every active lane, lets
 * mudar turn a state change into end and begin records, and then opens a fresh bin. binInicio_,
 * the start of the open bin, is shared by all lanes.
 */
#include "collector/saude_faixas.h"

#include <algorithm>

namespace estacao {

namespace {
using std::chrono::duration_cast;
using std::chrono::milliseconds;
using std::chrono::seconds;

// 30 000 ms: a bin's occupancy reaches this only when the loop was covered for the whole bin,
// which is the travado threshold.
constexpr std::int64_t kBinMs = duration_cast<milliseconds>(kDuracaoBinSaude).count();
// Beyond this many bins to close at once (the process was stopped or the
// clock jumped ahead), only the newest ones are judged one by one.
constexpr long long kMaximoBinsDeUmaVez = 2 * 24 * 3600 / 30;

// Rounds down to a multiple of 30 s, even before the epoch: 95 s gives 90 s and −5 s gives −30 s.
// Sub-second parts are dropped.
Instante inicioDoBin(Instante t) {
  auto s = duration_cast<seconds>(t.time_since_epoch()).count();
  auto b = kDuracaoBinSaude.count();
  auto q = s >= 0 ? s / b : -((-s + b - 1) / b);
  return Instante(duration_cast<Instante::duration>(seconds(q * b)));
}

// Bins in a row a duration needs. With maisQue, 30 s gives 30/30 + 1 = 2. Without it, 120 s gives
// ceil(120/30) = 4 and 0 s still gives 1. Negative durations count as 0.
int binsPara(seconds duracao, bool maisQue) {
  auto b = kDuracaoBinSaude.count();
  auto s = std::max<long long>(duracao.count(), 0);
  // "More than S": the bins in a row that cover more than S seconds.
  if (maisQue) return static_cast<int>(s / b) + 1;
  return static_cast<int>(std::max<long long>((s + b - 1) / b, 1));
}

// Day runs from 06:00:00 to 21:59:59 local time, so a bin ending exactly at 22:00:00 is already
// night.
bool deDia(Instante fimBin) {
  std::tm tm = tmLocal(fimBin);
  return tm.tm_hour >= 6 && tm.tm_hour < 22;
}
}  // namespace

std::string_view textoEstadoFaixa(EstadoFaixa e) {
  switch (e) {
    case EstadoFaixa::ok: return "ok";
    case EstadoFaixa::semPassagens: return "sem passagens";
    case EstadoFaixa::tagarela: return "tagarela";
    case EstadoFaixa::travado: return "travado";
    case EstadoFaixa::semVariacao: return "sem variação";
  }
  // Reached only for a value outside the enum, which reads as "ok".
  return "ok";
}

// Exact match against each state's text, so lerEstadoFaixa(textoEstadoFaixa(e)) returns e for
// every state.
std::optional<EstadoFaixa> lerEstadoFaixa(std::string_view texto) {
  for (EstadoFaixa e : {EstadoFaixa::ok, EstadoFaixa::semPassagens, EstadoFaixa::tagarela, EstadoFaixa::travado,
                        EstadoFaixa::semVariacao}) {
    if (textoEstadoFaixa(e) == texto) return e;
  }
  return std::nullopt;
}

int codigoEventoSaude(const MudancaSaude& m) {
  // Example: lane 3 ending travado gives 200 + 2 × 12 + 2 × 3 + 2 = 232.
  return 200 + (m.faixa - 1) * 12 + (static_cast<int>(m.estado) - 1) * 3 + static_cast<int>(m.tipo);
}

AvaliadorSaude::AvaliadorSaude(LimitesSaude limites, Instante inicio)
    : limites_(limites), binInicio_(inicioDoBin(inicio)) {
  // With the default limits this keeps max(2, 4 + 3) + 1 = 8 bins. That covers the tagarela run
  // and the travado run, which lies kAtrasoOcupacao bins behind the newest bin.
  binsGuardados_ = static_cast<std::size_t>(std::max(binsPara(limites_.duracaoTagarela, true),
                                                     binsPara(limites_.duracaoTravado, false) + kAtrasoOcupacao)) +
                   1;
  for (Faixa& f : faixas_) {
    f.situacao = {EstadoFaixa::ok, inicio};
    f.ultimoRelato = inicio;
    f.ultimaPassagem = inicio;
    abrirBin(f);
  }
}

void AvaliadorSaude::abrirBin(Faixa& f) {
  f.contagens.push_back(0);
  f.ocupacoes.push_back(0);
  while (f.contagens.size() > binsGuardados_) {
    f.contagens.pop_front();
    f.ocupacoes.pop_front();
  }
}

void AvaliadorSaude::retomar(int faixa, std::optional<Instante> ultimaPassagem, std::optional<SituacaoFaixa> anterior,
                             Instante agora) {
  if (!ativa(faixa)) return;
  Faixa& f = faixas_[static_cast<std::size_t>(faixa - 1)];
  // A passage time later than `agora` is ignored, so a silence never starts in the future.
  if (ultimaPassagem && *ultimaPassagem <= agora) f.ultimaPassagem = *ultimaPassagem;
  if (anterior) {
    f.situacao = *anterior;
    // The state keeps its earlier `desde`; only the repetition clock restarts at `agora`.
    f.ultimoRelato = agora;
  }
}

bool AvaliadorSaude::ativa(int faixa) const {
  return faixa >= 1 && faixa <= kFaixasSaude && faixas_[static_cast<std::size_t>(faixa - 1)].ativa;
}

std::optional<SituacaoFaixa> AvaliadorSaude::situacao(int faixa) const {
  if (!ativa(faixa)) return std::nullopt;
  return faixas_[static_cast<std::size_t>(faixa - 1)].situacao;
}

std::vector<MudancaSaude> AvaliadorSaude::registrarPassagem(int faixa, std::uint16_t tempoOcupacaoMs,
                                                            std::uint16_t tempoVelocidadeMs, Instante recebidoEm) {
  // Closing first makes the open bin the one holding `recebidoEm`. If the clock went back by less
  // than a bin, the clamp below counts the passage in the open bin instead.
  std::vector<MudancaSaude> saida = avancar(recebidoEm);
  // Changes from the closed bins are returned even when this lane is ignored.
  if (!ativa(faixa)) return saida;
  Faixa& f = faixas_[static_cast<std::size_t>(faixa - 1)];
  const Instante t = std::max(recebidoEm, binInicio_);
  ++f.contagens.back();
  f.ultimaPassagem = t;

  // The loop's occupied interval, spread over the bins it touches.
  const std::int64_t fimMs = duration_cast<milliseconds>(t.time_since_epoch()).count();
  const std::int64_t inicioMs = fimMs - tempoOcupacaoMs;
  std::int64_t binMs = duration_cast<milliseconds>(binInicio_.time_since_epoch()).count();
  // Walks backwards from the open bin, adding to each bin its overlap with [inicioMs, fimMs]. It
  // stops at the bin holding inicioMs or at the oldest kept bin. Example: t 10 s into the open bin
  // with 25 000 ms of occupancy adds 10 000 ms to the open bin and 15 000 ms to the bin before it.
  for (std::size_t k = f.ocupacoes.size(); k-- > 0; binMs -= kBinMs) {
    std::int64_t parte = std::min(fimMs, binMs + kBinMs) - std::max(inicioMs, binMs);
    if (parte > 0) f.ocupacoes[k] += parte;
    if (inicioMs >= binMs) break;
  }

  // A new pair starts a run at t with zero passages, and the increment below counts this passage
  // as its first. A run of two or more therefore means at least one repeat.
  if (!f.temLeitura || f.leituraVelocidade != tempoVelocidadeMs || f.leituraOcupacao != tempoOcupacaoMs) {
    f.temLeitura = true;
    f.leituraVelocidade = tempoVelocidadeMs;
    f.leituraOcupacao = tempoOcupacaoMs;
    f.inicioLeitura = t;
    f.passagensLeitura = 0;
  }
  ++f.passagensLeitura;
  return saida;
}

std::vector<MudancaSaude> AvaliadorSaude::avancar(Instante agora) {
  std::vector<MudancaSaude> saida;
  // Only a clock more than one bin behind the open bin restarts. A smaller step back closes
  // nothing and leaves the bins untouched.
  if (agora + kDuracaoBinSaude < binInicio_) {
    // The clock went back: start over from the new time, keeping the states
    // and moving their times by as much, so silences and runs go on.
    const Instante novo = inicioDoBin(agora);
    const auto desvio = novo - binInicio_;
    binInicio_ = novo;
    for (Faixa& f : faixas_) {
      f.situacao.desde += desvio;
      f.ultimoRelato += desvio;
      f.ultimaPassagem += desvio;
      f.inicioLeitura += desvio;
      // desvio is negative here. The counts are dropped so no rule judges bins from before the
      // jump.
      f.contagens.clear();
      f.ocupacoes.clear();
      abrirBin(f);
    }
    return saida;
  }
  // Whole bins since the open bin began. Past 5 760 bins (two days), the start moves to 5 760 bins
  // before now's bin and the kept counts are zeroed, so stale counts cannot trigger tagarela or
  // travado. Example: open bin 12:00:00 and now 12:01:05 close the bins ending 12:00:30 and
  // 12:01:00.
  auto atrasados = (agora - binInicio_) / kDuracaoBinSaude;
  if (atrasados > kMaximoBinsDeUmaVez) {
    binInicio_ = inicioDoBin(agora) - kDuracaoBinSaude * kMaximoBinsDeUmaVez;
    for (Faixa& f : faixas_) {
      std::fill(f.contagens.begin(), f.contagens.end(), 0);
      std::fill(f.ocupacoes.begin(), f.ocupacoes.end(), 0);
    }
  }
  while (binInicio_ + kDuracaoBinSaude <= agora) fecharBin(saida);
  return saida;
}

std::vector<MudancaSaude> AvaliadorSaude::definirAtivas(const std::set<int>& ativas, Instante agora) {
  std::vector<MudancaSaude> saida = avancar(agora);
  for (int n = 1; n <= kFaixasSaude; ++n) {
    Faixa& f = faixas_[static_cast<std::size_t>(n - 1)];
    bool agoraAtiva = ativas.contains(n);
    // A leaving lane ends its state through mudar, which gives a fim record unless the state was
    // ok.
    if (f.ativa && !agoraAtiva) {
      mudar(n, f, EstadoFaixa::ok, agora, saida);
      f.ativa = false;
    } else if (!f.ativa && agoraAtiva) {
      // A lane joining starts from scratch: no old counts, no reading run, state ok, and its
      // silence counted from `agora`.
      f = Faixa{};
      f.situacao = {EstadoFaixa::ok, agora};
      f.ultimoRelato = agora;
      f.ultimaPassagem = agora;
      abrirBin(f);
    }
  }
  return saida;
}

EstadoFaixa AvaliadorSaude::julgar(const Faixa& f, Instante fim) const {
  const auto& c = f.contagens;
  const auto& o = f.ocupacoes;
  const std::size_t n = c.size();

  const auto binsTravado = static_cast<std::size_t>(binsPara(limites_.duracaoTravado, false));
  // Travado uses binsTravado bins that end kAtrasoOcupacao bins before the bin being closed, so
  // their occupancy is final. With the defaults and 8 bins these are indexes 1 to 4, and each must
  // reach 30 000 ms.
  if (n >= binsTravado + kAtrasoOcupacao) {
    const std::size_t ultimo = n - 1 - kAtrasoOcupacao;
    bool cheio = true;
    for (std::size_t k = ultimo + 1 - binsTravado; k <= ultimo && cheio; ++k) cheio = o[k] >= kBinMs;
    if (cheio) return EstadoFaixa::travado;
  }

  const auto binsTagarela = static_cast<std::size_t>(binsPara(limites_.duracaoTagarela, true));
  if (n >= binsTagarela) {
    bool tagarela = true;
    // Tagarela uses the newest bins, including the one being closed.
    for (std::size_t k = n - binsTagarela; k < n && tagarela; ++k) tagarela = c[k] >= limites_.veiculosTagarela;
    if (tagarela) return EstadoFaixa::tagarela;
  }

  // Example: last passage 03:00. Judged at 07:00, the 240-minute day limit is reached. Judged at
  // 05:59:30, the 480-minute night limit applies and the lane is not yet silent.
  const seconds silencio = deDia(fim) ? limites_.silencioDia : limites_.silencioNoite;
  if (fim - f.ultimaPassagem >= silencio) return EstadoFaixa::semPassagens;

  // Needs at least two passages with the same pair and a run that began duracaoSemVariacao or more
  // before the bin's end.
  if (f.temLeitura && f.passagensLeitura >= 2 && fim - f.inicioLeitura >= limites_.duracaoSemVariacao)
    return EstadoFaixa::semVariacao;
  return EstadoFaixa::ok;
}

void AvaliadorSaude::mudar(int faixa, Faixa& f, EstadoFaixa novo, Instante quando, std::vector<MudancaSaude>& saida) {
  // An unchanged state produces nothing, so a lasting state yields only its repeats.
  if (novo == f.situacao.estado) return;
  // The old state's end comes before the new state's beginning, both at the same time, and the
  // repeat clock restarts at the change.
  if (f.situacao.estado != EstadoFaixa::ok) saida.push_back({faixa, f.situacao.estado, TipoMudanca::fim, quando});
  if (novo != EstadoFaixa::ok) saida.push_back({faixa, novo, TipoMudanca::inicio, quando});
  f.situacao = {novo, quando};
  f.ultimoRelato = quando;
}

void AvaliadorSaude::fecharBin(std::vector<MudancaSaude>& saida) {
  const Instante fim = binInicio_ + kDuracaoBinSaude;
  for (int n = 1; n <= kFaixasSaude; ++n) {
    Faixa& f = faixas_[static_cast<std::size_t>(n - 1)];
    // Inactive lanes are neither judged nor given a new bin; definirAtivas resets them when they
    // return.
    if (!f.ativa) continue;
    mudar(n, f, julgar(f, fim), fim, saida);
    // Example: travado beginning at 10:00:00 repeats at 11:00:00 and 12:00:00 with the one-hour
    // default, since 3600 s is a whole number of bins.
    if (f.situacao.estado != EstadoFaixa::ok && fim - f.ultimoRelato >= limites_.intervaloRepeticao) {
      saida.push_back({n, f.situacao.estado, TipoMudanca::repeticao, fim});
      f.ultimoRelato = fim;
    }
    abrirBin(f);
  }
  // Advances only after every lane, so all lanes are judged against the same bin end.
  binInicio_ = fim;
}

}  // namespace estacao
