// A TCP relay on loopback between the pool and the test's MariaDB server, for
// the faults of a real link: a server that stops answering (the relay goes
// silent and keeps every socket open), a silent listener (accepts, never
// speaks), and a link cut right after a statement reached the server.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace estacao {

class ProxyTcp {
 public:
  // Listens on a free loopback port and relays to 127.0.0.1:`portaDestino`.
  explicit ProxyTcp(int portaDestino);
  ~ProxyTcp();  // closes every socket and joins the relay's thread
  ProxyTcp(const ProxyTcp&) = delete;
  ProxyTcp& operator=(const ProxyTcp&) = delete;

  int porta() const { return porta_; }
  // Silent: nothing more is relayed either way, sockets stay open, and new
  // connections are accepted but get no server (nor its greeting).
  void calar();
  // Relays again (connections accepted while silent stay without a server).
  void repassar();
  // The next statement execution a client sends (COM_STMT_EXECUTE) reaches the
  // server, then that link is closed at once on both sides, before any answer.
  void cortarAposExecutar();
  // Links cut by cortarAposExecutar so far.
  int cortes() const { return cortes_; }

 private:
  struct Par {
    int cliente = -1, servidor = -1;
    std::vector<unsigned char> doCliente;  // bytes of a client packet not yet whole
  };
  void laco();
  void aceitar();
  bool doCliente(Par& p);
  bool doServidor(Par& p);

  int porta_ = 0, portaDestino_ = 0;
  int escuta_ = -1;
  int acordar_[2] = {-1, -1};
  std::atomic<bool> calado_{false}, cortar_{false}, fim_{false};
  std::atomic<int> cortes_{0};
  std::vector<Par> pares_;
  std::thread thread_;
};

}  // namespace estacao
