/*
 * Runs an httplib server on its own thread. Its single handler records each request and builds the
 * answer from the current responder, both under trava_, so the test thread can call pedidos() and
 * responder() at any time.
 */
#include "tests/apoio/par_http.h"

#include <chrono>

#include "tests/apoio/processo.h"

namespace estacao {

std::optional<std::string> Pedido::cabecalho(const std::string& nome) const {
  auto it = cabecalhos.find(nome);
  if (it == cabecalhos.end()) return std::nullopt;
  return it->second;
}

ParHttp::ParHttp(std::unique_ptr<httplib::Server> servidor) : srv_(std::move(servidor)) {
  auto tratar = [this](const httplib::Request& req, httplib::Response& res) {
    Pedido p{req.method, req.target, req.body, req.headers};
    RespostaPar r;
    {
      std::lock_guard t(trava_);
      pedidos_.push_back(p);
      if (responder_) r = responder_(p);
    }
    res.status = r.status;
    if (r.status == 302) res.set_header("Location", "/redirecionado");
    if (!r.corpo.empty()) res.set_content(r.corpo, "text/plain");
  };
  srv_->Post(".*", tratar);
  srv_->Get(".*", tratar);
  porta_ = srv_->bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { srv_->listen_after_bind(); });
  // The port is already bound, but the constructor also waits, up to five seconds, for the listen
  // loop to be running before it returns.
  esperarAte([this] { return srv_->is_running(); }, std::chrono::seconds(5));
}

ParHttp::~ParHttp() {
  srv_->stop();
  thread_.join();
}

void ParHttp::responder(std::function<RespostaPar(const Pedido&)> f) {
  std::lock_guard t(trava_);
  responder_ = std::move(f);
}

std::vector<Pedido> ParHttp::pedidos() {
  std::lock_guard t(trava_);
  return pedidos_;
}

}  // namespace estacao
