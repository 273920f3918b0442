// Lane health: judges each active lane's loops from the passages as they
// arrive, in 30-second bins of the station's clock, and says when a lane's
// state changes. Pure logic: no clock, no database, no thread; the caller
// feeds passages and the current time and writes what comes out.
//
// States, one per active lane, each with the time it began:
//   "ok"             none of the rules below holds;
//   "sem passagens"  no passage on the lane for the silence limit: `silencioDia`
//                    when the bin ends between 06:00 and 22:00 local time,
//                    `silencioNoite` otherwise (the limit of the moment of
//                    judgement applies to the whole silence). The silence is
//                    counted from the lane's last passage, or from when the
//                    evaluator began watching the lane when it saw none;
//   "tagarela"       `veiculosTagarela` or more passages in each of the last
//                    bins covering more than `duracaoTagarela` (38 and 30 s:
//                    two bins in a row);
//   "travado"        occupancy of 100 % or more in each bin over `duracaoTravado`
//                    (120 s: four bins in a row);
//   "sem variação"   every passage for `duracaoSemVariacao` or longer carried
//                    the same reading.
// When several hold, the first in the order travado, tagarela, sem passagens,
// sem variação is the state.
//
// Occupancy of a bin: the share of the bin's 30 s covered by the lane's loop.
// A passage frame reports its occupancy time when the vehicle leaves the loop,
// so it covers [receipt − tempo_ocupacao_ms, receipt]; the part of that
// interval inside each bin is added to that bin (overlaps add up, as one loop
// holds one vehicle at a time). An occupancy may be reported up to 65.535 s
// after it began, so a bin's occupancy is final only after that: "travado" is
// judged on bins that ended at least kAtrasoOcupacao bins ago.
//
// Reading of a passage: the pair (tempo_velocidade_ms, tempo_ocupacao_ms) of
// its frame; both are non-zero in every stored passage. "Identical readings":
// the lane's consecutive passages carried the same pair, from the first of
// the run to the newest, and the first lies `duracaoSemVariacao` or more
// before the bin's end. A different reading ends the run (and the state).
//
// Bins start at whole multiples of 30 s of the clock. A passage is counted in
// the bin of its receipt time; one received before the open bin (a clock set
// back by less than a bin) counts in the open bin. When the clock goes back
// by more, the open bin restarts at the new time without judging anything,
// and the times the lanes keep move back by as much (a silence goes on).
// Lanes other than 1 to 8 are ignored.
//
// Changes: a change's time, and so a state's beginning, is the end of the bin
// at which the rule was found to hold or to stop holding (for "travado" that
// is kAtrasoOcupacao bins after the bins it judged). When a lane's state
// changes, a change says the old state ended
// (unless it was "ok") and the new one began (unless it is "ok"). A state
// other than "ok" that lasts is reported again (`repeticao`) every
// `intervaloRepeticao` after its beginning. A lane that stops being active
// ends its state; one that becomes active starts "ok" and its silence counts
// from then.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "common/tempo.h"
#include "estacao/faixas.h"
#include "protocolo/quadro.h"

namespace estacao {

inline constexpr std::chrono::seconds kDuracaoBinSaude{30};
inline constexpr int kFaixasSaude = kFaixasPlaca;
// Bins a bin's occupancy waits before it is judged: 65.535 s, rounded up to bins.
inline constexpr int kAtrasoOcupacao = 3;

enum class EstadoFaixa : std::uint8_t { ok = 0, semPassagens = 1, tagarela = 2, travado = 3, semVariacao = 4 };

// "ok", "sem passagens", "tagarela", "travado", "sem variação".
std::string_view textoEstadoFaixa(EstadoFaixa e);
// The state named by one of those texts; nullopt for any other text.
std::optional<EstadoFaixa> lerEstadoFaixa(std::string_view texto);

struct LimitesSaude {
  std::chrono::seconds silencioDia{240 * 60};
  std::chrono::seconds silencioNoite{480 * 60};
  int veiculosTagarela = 38;
  std::chrono::seconds duracaoTagarela{30};
  std::chrono::seconds duracaoTravado{120};
  std::chrono::seconds duracaoSemVariacao{24 * 3600};
  std::chrono::seconds intervaloRepeticao{3600};
};

enum class TipoMudanca : std::uint8_t { inicio = 0, repeticao = 1, fim = 2 };

// One thing to record: on `faixa`, `estado` (never "ok") began, lasts or ended at `quando`.
struct MudancaSaude {
  int faixa = 0;
  EstadoFaixa estado = EstadoFaixa::ok;
  TipoMudanca tipo = TipoMudanca::inicio;
  Instante quando{};
  bool operator==(const MudancaSaude&) const = default;
};

// Event code of a change: 200 + (lane − 1) × 12 + (check − 1) × 3 + kind
// (check: sem passagens 1, tagarela 2, travado 3, sem variação 4; kind:
// início 0, continua 1, fim 2). Lanes 1 to 8 give 200 to 295.
int codigoEventoSaude(const MudancaSaude& m);

struct SituacaoFaixa {
  EstadoFaixa estado = EstadoFaixa::ok;
  Instante desde{};
};

class AvaliadorSaude {
 public:
  // Watches lanes 1 to 8 from `inicio` on; every lane is active until told otherwise.
  AvaliadorSaude(LimitesSaude limites, Instante inicio);

  // Closes the bins that ended at or before `recebidoEm`, then counts the passage.
  std::vector<MudancaSaude> registrarPassagem(int faixa, std::uint16_t tempoOcupacaoMs,
                                              std::uint16_t tempoVelocidadeMs, Instante recebidoEm);

  // Closes and judges every bin that ended at or before `agora`.
  std::vector<MudancaSaude> avancar(Instante agora);

  // The active lanes (1 to 8) from now on, after closing the bins up to `agora`.
  std::vector<MudancaSaude> definirAtivas(const std::set<int>& faixas, Instante agora);

  // Carries over what an earlier run knew of an active lane: its newest
  // stored passage (the silence counts from it when it lies before `agora`)
  // and the state it had, with its beginning. A state carried over that no
  // longer holds ends at the next bin (the bins of the earlier run are gone,
  // so chatter and locked-on end there and begin again if they last), and one
  // that holds goes on without a new beginning; its next report comes an
  // interval after `agora`.
  void retomar(int faixa, std::optional<Instante> ultimaPassagem, std::optional<SituacaoFaixa> anterior,
               Instante agora);

  bool ativa(int faixa) const;
  // The lane's state; nullopt for a lane that is not active.
  std::optional<SituacaoFaixa> situacao(int faixa) const;

 private:
  struct Faixa {
    bool ativa = true;
    SituacaoFaixa situacao;
    Instante ultimoRelato{};
    Instante ultimaPassagem{};  // or the start of watching
    // Counts and occupancy (ms) of the newest bins, the open one last.
    std::deque<int> contagens;
    std::deque<std::int64_t> ocupacoes;
    bool temLeitura = false;
    std::uint16_t leituraVelocidade = 0, leituraOcupacao = 0;
    Instante inicioLeitura{};
    long long passagensLeitura = 0;
  };

  void fecharBin(std::vector<MudancaSaude>& saida);
  EstadoFaixa julgar(const Faixa& f, Instante fim) const;
  void mudar(int faixa, Faixa& f, EstadoFaixa novo, Instante quando, std::vector<MudancaSaude>& saida);
  void abrirBin(Faixa& f);

  LimitesSaude limites_;
  Instante binInicio_;
  std::size_t binsGuardados_;
  std::array<Faixa, kFaixasSaude> faixas_;
};

}  // namespace estacao
