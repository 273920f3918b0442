#include "web/trafego/produtor_lotes.h"

#include <algorithm>
#include <cstring>

namespace estacao {

namespace {

struct EstadoLotes {
  std::string pendente;  // text of the current batch not yet handed over
  size_t lido = 0;       // how much of `pendente` has been handed over
  bool acabou = false;   // the last batch has been asked for
  ProximoLote proximo;
};

}  // namespace

ProdutorCorpo produtorEmLotes(std::string cabeca, ProximoLote proximo) {
  auto estado = std::make_shared<EstadoLotes>();
  estado->pendente = std::move(cabeca);
  estado->proximo = std::move(proximo);
  return [estado](char* destino, size_t maximo) -> Resultado<size_t> {
    EstadoLotes& e = *estado;
    // An empty batch that is not the last is skipped over, so 0 is returned
    // only at the end.
    while (e.lido == e.pendente.size() && !e.acabou) {
      e.pendente.clear();
      e.lido = 0;
      auto mais = e.proximo(e.pendente);
      if (!mais) return std::unexpected(mais.error());
      e.acabou = !*mais;
    }
    size_t n = std::min(maximo, e.pendente.size() - e.lido);
    std::memcpy(destino, e.pendente.data() + e.lido, n);
    e.lido += n;
    if (e.lido == e.pendente.size() && e.pendente.capacity() > 4 * 1024 * 1024) e.pendente.shrink_to_fit();
    return n;
  };
}

}  // namespace estacao
