// A produced reply body (Resposta::produtor) made of batches: `proximo` is
// asked for the next batch of text only when the previous one has been taken
// (the server keeps a small buffer ahead of the client, see web/http/servidor.h),
// so the memory held is one batch, whatever the length of the whole body.
// `proximo` runs where the producer is called: on the server's producing
// threads, where it may wait on the database.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "common/erro.h"
#include "web/http/http.h"

namespace estacao {

// Appends the next batch to `saida` (which arrives empty) and returns true
// while more may follow, false after the last batch (which may be empty).
using ProximoLote = std::function<Resultado<bool>(std::string& saida)>;

// The body's producer: `cabeca` first (e.g. a CSV header), then the batches.
// A failing batch fails the body (the reply is cut short).
ProdutorCorpo produtorEmLotes(std::string cabeca, ProximoLote proximo);

}  // namespace estacao
