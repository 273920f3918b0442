/*
 * Opens a program's database pool at start-up, logging the caller's formatted lines and ending the
 * process on failure. abrirBancoPrograma runs its steps in order: the announcement, preparing the
 * pool, the optional connection test, the success line and the optional time-zone check.
 */
#include "common/contexto_programa.h"

#include <fmt/format.h>

#include "common/fuso_horario.h"
#include "common/log.h"

namespace estacao {

namespace {

std::string linha(std::string_view formato, const ConfiguracaoBanco& c, std::string_view erro = {}) {
  // fmt::runtime is needed because the formats arrive at run time; a format may use any subset of
  // the named fields.
  return fmt::format(fmt::runtime(formato), fmt::arg("host", c.host), fmt::arg("porta", c.porta),
                     fmt::arg("nome", c.nome), fmt::arg("erro", erro));
}

[[noreturn]] void encerrar(const AberturaBanco& a, std::string_view formato, const ConfiguracaoBanco& c,
                           const Erro& erro) {
  // The hook runs before encerrarComErro, which does not return.
  if (a.antesDeEncerrar) a.antesDeEncerrar();
  encerrarComErro(linha(formato, c, erro.texto));
}

}  // namespace

std::unique_ptr<Banco> abrirBancoPrograma(const ConfiguracaoBanco& config, const AberturaBanco& a) {
  if (!a.anuncio.empty()) escreverLog(linha(a.anuncio, config));
  auto preparado = Banco::preparar(config, a.limites);
  if (!preparado) encerrar(a, a.falhaPreparo, config, preparado.error());
  std::unique_ptr<Banco> banco = std::move(*preparado);
  if (a.testar) {
    if (auto r = banco->testar(); !r) encerrar(a, a.falhaTeste, config, r.error());
  }
  if (!a.sucesso.empty()) escreverLog(linha(a.sucesso, config));
  if (a.verificarFuso) {
    if (auto f = exigirMesmoFusoHorario(*banco); !f) {
      // A failed zone check is only logged, and the pool is still returned.
      logf("[AVISO] Fuso horário do banco não verificado: {}", f.error().texto);
    }
  }
  return banco;
}

}  // namespace estacao
