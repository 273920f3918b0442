// A reply that stays open and carries what is written into it while it lasts
// (a stream of server-sent events), without holding any thread.
//
// Whoever feeds the stream writes into the channel from its own thread; the
// server's event loop takes the bytes as the client's socket accepts them and,
// when none are waiting, puts the connection to sleep until the next write.
// Only `limite` bytes may wait for a client: a client that stops reading is
// dropped (its connection is cut), never buffered without bound.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace estacao {

inline constexpr size_t kLimiteCanalPadrao = 256 * 1024;

class CanalEventos {
 public:
  explicit CanalEventos(size_t limite = kLimiteCanalPadrao) : limite_(limite) {}
  CanalEventos(const CanalEventos&) = delete;
  CanalEventos& operator=(const CanalEventos&) = delete;

  enum class Escrita { aceita, encerrado, atrasado };
  // Appends `bytes` for the client. `atrasado`: more than the limit would be
  // waiting, so the client is dropped (as descartar); `encerrado`: the stream
  // had already ended (the client went away, or it was closed or dropped).
  Escrita escrever(std::string_view bytes);
  // Ends the stream once what was written is sent.
  void fechar();
  // Ends the stream now: what waits is thrown away and the connection cut.
  void descartar();
  // False once the stream ended, whatever ended it.
  bool aberto() const;

  // The server's side.
  enum class Estado { dados, vazio, fim, erro };
  struct Leitura {
    size_t bytes = 0;
    Estado estado = Estado::vazio;
  };
  // Takes up to `maximo` bytes into `destino`. With none waiting and the
  // stream going on, runs `dormir` under the channel's lock and returns
  // `vazio`: the next write, close or drop runs the `acordar` hook (outside
  // the lock), so a wake-up can never come before the sleep.
  Leitura ler(char* destino, size_t maximo, const std::function<void()>& dormir);
  // The hooks: `acordar` resumes a sleeping connection; `cortar` shuts the
  // connection's socket (called under the channel's lock, and only while the
  // server holds the stream, so the socket is still open).
  void ligar(std::function<void()> acordar, std::function<void()> cortar);
  // The server is done with the stream (sent, or the client went away).
  void soltar();

 private:
  // Under trava_: the hook that wakes the connection when it sleeps, else none.
  std::function<void()> tirarSono();

  const size_t limite_;
  mutable std::mutex trava_;
  std::string pendente_;
  size_t lido_ = 0;
  bool fechado_ = false;     // fechar(): the end follows what waits
  bool descartado_ = false;  // descartar() or too far behind
  bool solto_ = false;       // the server let go
  bool dormindo_ = false;
  std::function<void()> acordar_, cortar_;
};

}  // namespace estacao
