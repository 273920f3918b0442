#include "web/acesso/vagas_exportacao.h"

#include <malloc.h>

#include "web/acesso/middleware.h"
#include "web/http/resposta.h"

namespace estacao {

std::shared_ptr<void> VagasExportacao::reservar(const std::string& sessao) {
  {
    std::lock_guard t(trava_);
    unsigned& daSessao = porSessaoEmUso_[sessao];
    if (emUso_ >= total_ || daSessao >= porSessao_) {
      if (daSessao == 0) porSessaoEmUso_.erase(sessao);
      return nullptr;
    }
    ++daSessao;
    ++emUso_;
  }
  // The handle owns nothing but the place: its deleter gives it back.
  static int marca;
  return std::shared_ptr<void>(&marca, [this, sessao](void*) { liberar(sessao); });
}

void VagasExportacao::liberar(const std::string& sessao) {
  bool ultima;
  {
    std::lock_guard t(trava_);
    auto it = porSessaoEmUso_.find(sessao);
    if (it != porSessaoEmUso_.end() && --it->second == 0) porSessaoEmUso_.erase(it);
    ultima = --emUso_ == 0;
  }
  // The batches and buffers of the exports were freed, but the allocator
  // keeps freed memory for later; with no export left, hand it back.
  if (ultima) malloc_trim(0);
}

unsigned VagasExportacao::emUso() const {
  std::lock_guard t(trava_);
  return emUso_;
}

bool recusarSemVagaExportacao(VagasExportacao& vagas, Requisicao& req, Resposta& res) {
  auto vaga = vagas.reservar(lerCookie(req, kCookieSessao).value_or(""));
  if (vaga) {
    req.vaga = std::move(vaga);
    return false;
  }
  responderErroTexto(res, 429, "Há exportações demais em andamento; espere uma terminar e tente de novo.");
  res.definirCabecalho("Retry-After", "5");
  return true;
}

}  // namespace estacao
