/*
 * One process-wide uploader context in a function-local static, replaced whole and read by
 * reference.
 */
#include "uploader/contexto.h"

namespace {
ContextoUploader& atual() {
  static ContextoUploader c;
  return c;
}
}  // namespace

void definirContexto(ContextoUploader contexto) { atual() = std::move(contexto); }

const ContextoUploader& contexto() { return atual(); }
