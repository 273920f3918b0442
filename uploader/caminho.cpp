#include <filesystem>
#include <string>

#include "uploader/sincronizacao.h"

namespace estacao {

std::string juntarCaminho(std::string_view diretorio, std::string_view nome) {
  std::string junto;
  if (!diretorio.empty()) {
    junto = diretorio;
    junto += '/';
  }
  // Plain text concatenation: filesystem::path's operator/ would let an
  // absolute name replace the directory.
  junto += nome;
  std::string limpo = std::filesystem::path(junto).lexically_normal().string();
  while (limpo.size() > 1 && limpo.back() == '/') limpo.pop_back();
  return limpo.empty() ? "." : limpo;
}

}  // namespace estacao
