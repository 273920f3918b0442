// The few exports that may run at once: each is a long read of the database
// and holds a producing thread and a buffer while its client reads, so a
// session may run `porSessao` of them and the site `total`; beyond, the
// export is refused at once (429) instead of waiting in a queue.
//
// When the last running export ends, the memory its batches took is handed
// back to the system (a burst of exports must not leave the process large).
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "web/http/http.h"

namespace estacao {

class VagasExportacao {
 public:
  VagasExportacao(unsigned porSessao = 2, unsigned total = 4) : porSessao_(porSessao), total_(total) {}
  VagasExportacao(const VagasExportacao&) = delete;
  VagasExportacao& operator=(const VagasExportacao&) = delete;

  // A place for one export of session `sessao`, held while any copy of the
  // returned handle lives; empty when the session or the site is at its limit.
  // The table must outlive every handle.
  std::shared_ptr<void> reservar(const std::string& sessao);

  // Places held now (for tests and benchmarks).
  unsigned emUso() const;

 private:
  void liberar(const std::string& sessao);

  unsigned porSessao_;
  unsigned total_;
  mutable std::mutex trava_;
  unsigned emUso_ = 0;
  std::unordered_map<std::string, unsigned> porSessaoEmUso_;
};

// A route's gate for the exports: takes a place into req.vaga, or answers 429
// with a Portuguese message (and Retry-After) and returns true.
bool recusarSemVagaExportacao(VagasExportacao& vagas, Requisicao& req, Resposta& res);

}  // namespace estacao
