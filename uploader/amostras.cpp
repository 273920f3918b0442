#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "common/log.h"
#include "uploader/cliente_api.h"
#include "uploader/consultas.h"
#include "uploader/contexto.h"
#include "uploader/saude_envio.h"
#include "uploader/sincronizacao.h"

namespace estacao {

namespace {

// The whole file, or nullopt when it cannot be read for any reason (missing,
// no permission, a directory).
std::optional<std::string> lerArquivoInteiro(const std::string& caminho) {
  int fd = ::open(caminho.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string conteudo;
  char bloco[65536];
  for (;;) {
    ssize_t n = ::read(fd, bloco, sizeof bloco);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    conteudo.append(bloco, static_cast<size_t>(n));
  }
  ::close(fd);
  return conteudo;
}

}  // namespace

void enviarAmostras(const ContextoUploader& ctx) {
  if (auto d = acertarEntregasPendentes(ctx); !d) {
    logf("[ERRO] Entregas aceitas pelo servidor central ainda não marcadas no banco ({}); nenhuma amostra enviada.",
         d.error().texto);
    return;
  }
  struct Amostra {
    int id;
    std::string nome;
  };
  std::vector<Amostra> amostras;
  auto r = ctx.banco.consultar(consultas::kAmostrasPendentes, {}, [&](const Linha& l) {
    auto id = l.inteiro(0);
    auto nome = l.texto(1);
    if (!id || !nome) return;  // unreadable row
    amostras.push_back({*id, *nome});
  });
  if (!r) {
    logf("Erro ao buscar amostras: {}", r.error().texto);
    anotarSaudeEnvio(ctx, kSaudeAmostras,
                     {.falhas = 1, .erro = "Erro ao buscar amostras: " + r.error().texto,
                      .pendentes = contarAmostrasPendentes(ctx).value_or(0)});
    return;
  }

  // Each row is marked as soon as it is finished, so a process that ends
  // mid-run posts again at most the sample in flight.
  ExecucaoEnvio execucao;
  std::vector<EntradaDiario> entregues;
  // False when the marking failed: the run posts nothing more.
  auto concluir = [&ctx, &execucao, &entregues](const Amostra& a, bool postada) {
    ++execucao.entregues;
    EntradaDiario entrada{false, a.id, 0, a.nome};
    auto m = postada ? confirmarEntrega(ctx, entrada) : marcarComoEnviados(ctx, kTabelaAmostras, {a.id});
    if (!m) {
      logf("[ERRO] Amostra {} (id {}) não marcada como enviada: {}", a.nome, a.id, m.error().texto);
      escreverLog("[ERRO] Envio de amostras interrompido até o banco registrar as entregas.");
      ++execucao.falhas;
      execucao.erro = m.error().texto;
      return false;
    }
    if (postada) entregues.push_back(entrada);
    return true;
  };
  for (const auto& a : amostras) {
    // An empty window has no file: nothing to send.
    if (a.nome == "vazio") {
      if (!concluir(a, false)) break;
      continue;
    }
    std::string caminho = juntarCaminho(ctx.config.diretorioAmostras, a.nome);
    auto corpo = lerArquivoInteiro(caminho);
    if (!corpo) {
      // Given up for good: a file that is gone will not come back.
      logf("Arquivo JSON não encontrado ({}). Marcando como enviado para ignorar.", caminho);
      if (!concluir(a, false)) break;
      continue;
    }
    auto envio = postarBrutoAPI(ctx, "/api/amostras", *corpo);
    if (!envio) {
      logf("Falha ao enviar a amostra {}: {}", a.nome, envio.error().texto);
      ++execucao.falhas;
      execucao.erro = envio.error().texto;
      continue;
    }
    logf("Amostra {} enviada com sucesso.", a.nome);
    if (!concluir(a, true)) break;
  }
  esquecerEntregas(ctx, entregues);
  execucao.pendentes = contarAmostrasPendentes(ctx).value_or(0);
  anotarSaudeEnvio(ctx, kSaudeAmostras, execucao);
}

}  // namespace estacao
