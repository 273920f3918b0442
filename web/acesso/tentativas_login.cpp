#include "web/acesso/tentativas_login.h"

#include <algorithm>

namespace estacao {

using Duracao = std::chrono::steady_clock::duration;

TabelaTentativas::TabelaTentativas(LimitesTentativas limites, const RelogioMonotonico& relogio)
    : limites_(limites), relogio_(relogio) {}

bool TabelaTentativas::esquecivel(const Entrada& e, InstanteMonotonico agora) const {
  return agora >= e.pausaAte && agora - e.ultimaFalha >= limites_.esquecerApos;
}

Duracao TabelaTentativas::restante(Mapa& mapa, const std::string& chave, InstanteMonotonico agora) {
  auto it = mapa.find(chave);
  if (it == mapa.end()) return Duracao::zero();
  if (esquecivel(it->second, agora)) {
    mapa.erase(it);
    return Duracao::zero();
  }
  return std::max(Duracao::zero(), it->second.pausaAte - agora);
}

void TabelaTentativas::abrirEspaco(Mapa& mapa, InstanteMonotonico agora) {
  if (mapa.size() < limites_.maxEntradas) return;
  std::erase_if(mapa, [&](const auto& par) { return esquecivel(par.second, agora); });
  // Still full: drop the entry whose last failure is oldest. Its count is lost,
  // which a guesser could use only by filling the table from many addresses.
  while (!mapa.empty() && mapa.size() >= limites_.maxEntradas) {
    auto velho = std::min_element(mapa.begin(), mapa.end(), [](const auto& a, const auto& b) {
      return a.second.ultimaFalha < b.second.ultimaFalha;
    });
    mapa.erase(velho);
  }
}

Duracao TabelaTentativas::falhar(Mapa& mapa, const std::string& chave, InstanteMonotonico agora) {
  auto it = mapa.find(chave);
  if (it != mapa.end() && esquecivel(it->second, agora)) {
    mapa.erase(it);
    it = mapa.end();
  }
  if (it == mapa.end()) {
    abrirEspaco(mapa, agora);
    it = mapa.emplace(chave, Entrada{}).first;
  }
  Entrada& e = it->second;
  ++e.falhas;
  e.ultimaFalha = agora;
  if (e.falhas < limites_.falhasSemPausa) return Duracao::zero();
  // Doubling stops at the ceiling; the shift is bounded so it cannot overflow.
  int dobras = std::min(e.falhas - limites_.falhasSemPausa, 30);
  Duracao pausa = std::min<Duracao>(limites_.pausaInicial * (1LL << dobras), limites_.pausaMaxima);
  e.pausaAte = agora + pausa;
  return pausa;
}

namespace {
std::string chaveConfiavel(const std::string& conta, std::string_view endereco) {
  return conta + "\n" + std::string(endereco);
}
}  // namespace

Duracao TabelaTentativas::pausaRestante(std::string_view endereco, std::string_view conta) {
  auto agora = relogio_.agora();
  std::string chave = chaveConta(conta);
  std::lock_guard t(trava_);
  Duracao doEndereco = restante(enderecos_, std::string(endereco), agora);
  auto confiavel = confiaveis_.find(chaveConfiavel(chave, endereco));
  if (confiavel != confiaveis_.end()) {
    if (agora - confiavel->second < limites_.confiarPor) return doEndereco;
    confiaveis_.erase(confiavel);
  }
  return std::max(doEndereco, restante(contas_, chave, agora));
}

Duracao TabelaTentativas::pausaDoEndereco(std::string_view endereco) {
  auto agora = relogio_.agora();
  std::lock_guard t(trava_);
  return restante(enderecos_, std::string(endereco), agora);
}

Duracao TabelaTentativas::registrarFalha(std::string_view endereco, std::string_view conta) {
  auto agora = relogio_.agora();
  std::lock_guard t(trava_);
  return std::max(falhar(enderecos_, std::string(endereco), agora), falhar(contas_, chaveConta(conta), agora));
}

void TabelaTentativas::registrarSucesso(std::string_view endereco, std::string_view conta) {
  auto agora = relogio_.agora();
  std::string chave = chaveConta(conta);
  std::lock_guard t(trava_);
  enderecos_.erase(std::string(endereco));
  contas_.erase(chave);
  // Only a right password gets here, so this table grows only by real logins;
  // still bounded: the stalest trust goes first.
  std::string par = chaveConfiavel(chave, endereco);
  if (!confiaveis_.contains(par) && confiaveis_.size() >= limites_.maxEntradas) {
    std::erase_if(confiaveis_, [&](const auto& p) { return agora - p.second >= limites_.confiarPor; });
    while (!confiaveis_.empty() && confiaveis_.size() >= limites_.maxEntradas) {
      confiaveis_.erase(std::min_element(confiaveis_.begin(), confiaveis_.end(),
                                         [](const auto& a, const auto& b) { return a.second < b.second; }));
    }
  }
  if (limites_.maxEntradas > 0) confiaveis_[par] = agora;
}

std::size_t TabelaTentativas::tamanho() const {
  std::lock_guard t(trava_);
  return enderecos_.size() + contas_.size() + confiaveis_.size();
}

std::string chaveConta(std::string_view login) {
  while (!login.empty() && login.back() == ' ') login.remove_suffix(1);
  // The key is cut so that a table full of long made-up names stays small;
  // names that share the first bytes share a count, which only errs on the safe side.
  std::string chave(login.substr(0, kMaxBytesChaveConta));
  for (char& c : chave) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return chave;
}

// Prefixes no folded name can begin with (chaveConta's keys are only ever
// made from typed names when the database cannot fold them).
std::string chaveContaDoUsuario(long long id) { return "\x01id:" + std::to_string(id); }

std::string chaveContaDobrada(std::string_view pesosHex) {
  return "\x01pesos:" + std::string(pesosHex.substr(0, 2 * kMaxBytesChaveConta));
}

long long segundosDePausa(Duracao pausa) {
  auto s = std::chrono::ceil<std::chrono::seconds>(pausa).count();
  return std::max<long long>(s, 1);
}

}  // namespace estacao
