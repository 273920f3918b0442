// A loopback listener that completes connections (the kernel's backlog) but
// never reads or answers: the central server that hangs.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace estacao {

class ParMudo {
 public:
  ParMudo() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 8);
    socklen_t n = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
    porta_ = ntohs(a.sin_port);
  }
  ~ParMudo() { ::close(fd_); }
  ParMudo(const ParMudo&) = delete;
  ParMudo& operator=(const ParMudo&) = delete;

  int porta() const { return porta_; }
  // The listening socket, for a peer that accepts by itself.
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  int porta_ = 0;
};

}  // namespace estacao
