// web: the station's administration server.
#include <malloc.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "common/configuracao.h"
#include "common/log.h"
#include "web/http/servidor.h"
#include "web/site/banco_web.h"
#include "web/site/contexto.h"
#include "web/site/opcoes_web.h"
#include "web/site/paginas.h"
#include "web/site/rotas.h"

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

int main(int argc, char** argv) {
  if (pedeAjuda(argc, argv)) return imprimirAjuda("web", opcoesWeb());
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
  ConfiguracaoWeb config = lerConfiguracaoWeb(lerOpcoesDoAmbiente(opcoesWeb()));
  // TZ is the C library's, not a setting; the facts page names the zone from it.
  config.fatos.variavelTZ = lerVariavel("TZ");
  config.banco = limitarBancoWeb(config.banco, config.limiteBanco);
  const AberturaBanco abertura = aberturaBancoWeb(config.limiteBanco);
  auto programa = abrirPrograma<ContextoWeb>(std::move(config), abertura, std::move(paginas));
  ContextoWeb& ctx = programa.contexto;
  prepararBancoWeb(ctx.banco, ctx.config.senhaAdmin);
  Roteador rotas = montarRotas(ctx);
  imprimirBanner(ctx.config.porta);

  Erro erro = servirHTTP(rotas, ctx.config.porta, ctx.config.servidor);
  encerrarComErro(erro.texto);
}
