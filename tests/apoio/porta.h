// Loopback ports for tests.
#pragma once

namespace estacao {

// A free TCP port on 127.0.0.1 (free when asked; the caller binds it soon
// after), never one a ReservaPorta of this machine's tests holds.
int portaLivre();

// A loopback port nobody listens on, for tests of a refused connection: bound
// by this process without listen() for as long as it lives, so no other test
// can start a server there and a connection is always refused.
int portaFechada();

// A socket connected to `porta` on 127.0.0.1, or -1 when the connection is
// refused. `bufferRecepcao` (> 0) sets the socket's receive buffer before it
// connects, so the server sees a small window from the start.
int conectarLocal(int porta, int bufferRecepcao = 0);

// A free port held for one test while the object lives: no portaLivre() or
// other ReservaPorta of this machine's tests hands it out meanwhile, so a
// server the test stops on purpose can start again on the same port.
class ReservaPorta {
 public:
  ReservaPorta();
  ~ReservaPorta();
  ReservaPorta(const ReservaPorta&) = delete;
  ReservaPorta& operator=(const ReservaPorta&) = delete;
  int porta() const { return porta_; }

 private:
  int porta_ = 0;
  int trava_ = -1;
};

}  // namespace estacao
