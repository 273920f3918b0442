/*
 * Redirects descriptor 2 into a file for the object's lifetime and restores the saved descriptor
 * on destruction. texto rereads the whole file on each call.
 */
#include "tests/apoio/captura_erro.h"

#include <fcntl.h>
#include <unistd.h>

#include "tests/apoio/texto.h"

namespace estacao {

CapturaErro::CapturaErro() : arquivo_(dir_.caminho() / "stderr") {
  salvo_ = dup(2);
  int fd = open(arquivo_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(fd, 2);
  close(fd);
}

CapturaErro::~CapturaErro() {
  dup2(salvo_, 2);
  close(salvo_);
}

std::string CapturaErro::texto() const { return lerArquivo(arquivo_); }

std::size_t CapturaErro::contar(const std::string& trecho) const { return estacao::contar(texto(), trecho); }

}  // namespace estacao
