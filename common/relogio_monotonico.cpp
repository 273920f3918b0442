/*
 * Hands out the process-wide steady clock: one function-local static instance that reads
 * std::chrono::steady_clock, returned by reference.
 */
#include "common/relogio_monotonico.h"

namespace estacao {

namespace {
class RelogioMonotonicoDoSistema : public RelogioMonotonico {
 public:
  InstanteMonotonico agora() const override { return std::chrono::steady_clock::now(); }
};
}  // namespace

const RelogioMonotonico& relogioMonotonicoSistema() {
  static const RelogioMonotonicoDoSistema relogio;
  return relogio;
}

}  // namespace estacao
