// web: the station's administration server.
#include <malloc.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "common/configuracao.h"
#include "common/log.h"
#include "web/site/banco_web.h"
#include "web/site/contexto.h"
#include "web/site/paginas.h"
#include "web/site/rotas.h"
#include "web/http/servidor.h"

using namespace estacao;

namespace {

void imprimirBanner(const std::string& porta) {
  const std::string linha(40, '=');
  std::string texto = linha + "\n";
  texto += "  Servidor IoT iniciado — porta  " + porta + "\n";
  texto += "  http://localhost:  " + porta + "\n";
  texto += linha + "\n";
  std::fputs(texto.c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace

int main() {
  // A client that hangs up mid-reply must not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  // Two allocator arenas: the site's threads would otherwise each keep one
  // (up to eight per core), and memory freed after a burst stays in them.
  mallopt(M_ARENA_MAX, 2);

  // The pages come first: a broken template ends the process before the
  // database is touched.
  ModelosPaginas paginas = compilarPaginas(CaminhosWeb{}.modelos);

  if (!carregarArquivoEnv("./.env")) {
    escreverLog("[AVISO] Arquivo .env não encontrado — usando variáveis de ambiente do sistema.");
  }
  // Every setting is read here, once; nothing below reads the environment.
  auto lida = lerConfiguracaoWeb();
  if (!lida) fatalf("Configuração inválida: {}", lida.error().texto);
  ConfiguracaoWeb config = std::move(*lida);
  std::unique_ptr<Banco> banco = abrirBancoWeb(config.banco, config.senhaAdmin);

  ContextoWeb ctx(std::move(config), *banco, std::move(paginas));
  Roteador rotas = montarRotas(ctx);
  imprimirBanner(ctx.config.porta);

  Erro erro = servirHTTP(rotas, ctx.config.porta, ctx.config.servidor);
  encerrarComErro(erro.texto);
}
