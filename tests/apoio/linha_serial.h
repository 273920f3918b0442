// The base board's end of a serial line: a pseudo-terminal whose other end
// (caminho()) the program under test opens as its serial device.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace estacao {

class LinhaSerial {
 public:
  using Bytes = std::vector<std::uint8_t>;

  // Raw from the start, so nothing written before the program configures the
  // line is edited or echoed. Neither end is inherited by child processes, so
  // closing ours hangs the line up. Throws std::runtime_error when no
  // pseudo-terminal can be had.
  LinhaSerial();
  ~LinhaSerial();
  LinhaSerial(const LinhaSerial&) = delete;
  LinhaSerial& operator=(const LinhaSerial&) = delete;

  const std::string& caminho() const { return caminho_; }

  // The base board's end goes away (an adapter unplugged): the program's end hangs up.
  void desligar();

  // Bytes written but not yet read by the program; -1 when the line cannot
  // tell. The terminal layer moves what the master wrote to the slave's input
  // queue on a work queue of its own: this waits for that first, so a 0 means
  // every byte was taken.
  int naoLidos() const;

  // Writes all of `b`, waiting while the line is full.
  void escrever(const Bytes& b);

  // What the program has sent so far (without waiting).
  Bytes recebido();

 private:
  int mestre_ = -1, escravo_ = -1;
  std::string caminho_;
};

}  // namespace estacao
