// A recording HTTP peer on loopback: a real HTTP server (the central server's
// stand-in in the uploader's tests) that keeps every request it receives and
// answers each as the test says.
#pragma once

#include <httplib.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace estacao {

// One request as it arrived: method, target (path and query), body, headers.
struct Pedido {
  std::string metodo, alvo, corpo;
  httplib::Headers cabecalhos;
  // The header's value, or nullopt when the request did not carry it.
  std::optional<std::string> cabecalho(const std::string& nome) const;
};

// The answer to one request: a status 302 also carries "Location:
// /redirecionado"; a non-empty body goes out as text/plain.
struct RespostaPar {
  int status = 200;
  std::string corpo;
};

class ParHttp {
 public:
  // Listens on a free loopback port with `servidor` (an httplib::SSLServer for
  // TLS) and returns once it is running. Answers GET and POST on any path;
  // until responder() is called, every answer is 200 with no body.
  explicit ParHttp(std::unique_ptr<httplib::Server> servidor = std::make_unique<httplib::Server>());
  ~ParHttp();  // stops the server and joins its thread
  ParHttp(const ParHttp&) = delete;
  ParHttp& operator=(const ParHttp&) = delete;

  int porta() const { return porta_; }
  // How to answer from now on; called under the peer's lock, in arrival order.
  void responder(std::function<RespostaPar(const Pedido&)> f);
  // Every request received so far, in arrival order.
  std::vector<Pedido> pedidos();

 private:
  std::unique_ptr<httplib::Server> srv_;
  int porta_ = 0;
  std::thread thread_;
  std::mutex trava_;
  std::vector<Pedido> pedidos_;
  std::function<RespostaPar(const Pedido&)> responder_;
};

}  // namespace estacao
