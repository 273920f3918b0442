/*
 * processarJanela reads the window through lerJanela and chooses its branch from the counted
 * passages and the rows already recorded. contarAmostras backs both the empty branch and the
 * existing-sample check. The file is written before the database transaction, so when the
 * transaction fails the file stays on disk, and the next cycle writes the same path again.
 */
#include "sampler/processar_janela.h"

#include "common/log.h"
#include "sampler/amostra_janela.h"
#include "common/arquivo.h"
#include "estacao/classificacao.h"
#include "sampler/consultas.h"
#include "estacao/janela.h"
#include "sampler/leitura_janela.h"
#include "sampler/marcacao.h"

namespace estacao {

namespace {
// Rows already recorded for the window start.
Resultado<long long> contarAmostras(Banco& banco, const std::string& inicio) {
  // A query that returns no row is taken as zero samples recorded; only a failed query is an
  // error.
  auto linha = banco.consultarLinha(consultas::kContarAmostras, {inicio});
  if (!linha) return std::unexpected(linha.error());
  if (!*linha) return 0;
  return (*linha)->inteiro64(0);
}

void descartarSemVelocidade(Banco& banco, const Apuracao& a) {
  // Settling these passages keeps them from staying pending (consolidado 0) in a window that is
  // otherwise done.
  if (auto r = marcarEmLote(banco, consultas::kDescartarLote, a.semVelocidade); !r) {
    logf("   [ERRO] Falha ao descartar passagens sem velocidade: {}", r.error().texto);
  }
}

void registrarJanelaVazia(Banco& banco, const std::string& inicio, const Apuracao& a) {
  auto existentes = contarAmostras(banco, inicio);
  if (!existentes) {
    logf("   [ERRO] Falha ao verificar registro da janela: {}", existentes.error().texto);
    return;
  }
  // The empty row is added only once per window start. When a row already exists it is kept, but
  // the speedless passages are still discarded below.
  if (*existentes == 0) {
    // Parameters follow kInserirVazia: file name, window start, enviado_servidor.
    auto r = banco.executar(consultas::kInserirVazia, {std::string("vazio"), inicio, 1LL});
    if (!r) {
      logf("   [ERRO] Falha ao registrar janela vazia: {}", r.error().texto);
      return;
    }
  }
  descartarSemVelocidade(banco, a);
}

void descartarOrfas(Banco& banco, Instante inicio, const Apuracao& a) {
  // Both counted and speedless pending passages are discarded, since the window already has its
  // row.
  std::vector<long long> todas = a.ids;
  todas.insert(todas.end(), a.semVelocidade.begin(), a.semVelocidade.end());
  // Not checked: whatever stays pending is met again by the next cycle.
  (void)marcarEmLote(banco, consultas::kDescartarLote, todas);
  // This line is logged whether or not the update went through, with the number of ids sent.
  logf("   [AVISO] {} passagens órfãs de {} descartadas em lote.", todas.size(), textoDiaHoraMinuto(inicio));
}
}  // namespace

void processarJanela(const ContextoAmostrador& ctx, Instante inicio, Instante fim, int minutos) {
  Banco& banco = ctx.banco;
  const Relogio& relogio = ctx.relogio;
  std::string textoInicio = textoDataHora(inicio);
  // A failed read returns quietly here. lerJanela has already logged distance and category
  // failures; a failed passage read logs nothing.
  auto leitura = lerJanela(banco, consultas::kPassagensDaJanela, {textoInicio, textoDataHora(fim)}, "   ");
  if (!leitura) return;
  Apuracao& a = leitura->apuracao;

  // a.ids holds only counted passages and speedless ones sit in a.semVelocidade, so a window
  // holding only speedless passages takes this empty branch.
  if (a.ids.empty()) {
    registrarJanelaVazia(banco, textoInicio, a);
    return;
  }

  auto existentes = contarAmostras(banco, textoInicio);
  if (!existentes) {
    // Making a sample now could count passages a recorded sample already holds.
    logf("   [ERRO] Falha ao verificar amostra existente da janela: {}", existentes.error().texto);
    return;
  }
  // Passages still pending in an already recorded window are discarded rather than put into a
  // second sample.
  if (*existentes > 0) {
    descartarOrfas(banco, inicio, a);
    return;
  }

  AmostraJanela amostra;
  // The generation time comes from the context clock, while DataAmostra is the window start.
  amostra.DataEnvioAmostra = relogio.agora();
  amostra.IDEquipamento = leitura->idEquipamento;
  amostra.DataAmostra = inicio;
  amostra.TempoAmostra = minutos;
  for (auto& [_, r] : a.faixas) {
    // Each lane's averages are computed over the window length before the lane joins the sample.
    calcularMedias(r, minutos);
    amostra.Registros.push_back(r);
  }

  std::string dia = formatarLocal(inicio, "%Y-%m-%d");
  // For example, the window 10:00 to 10:15 becomes 1000-1015.json, under a directory named by the
  // window's local day (%Y-%m-%d).
  std::string arquivo = formatarLocal(inicio, "%H%M") + "-" + formatarLocal(fim, "%H%M") + ".json";
  std::filesystem::path diretorio = std::filesystem::path(ctx.config.diretorioAmostras) / dia;
  if (auto r = criarDiretorios(diretorio); !r) {
    logf("   [ERRO] Falha ao criar diretório da amostra {}: {}", arquivo, r.error().texto);
    return;
  }
  if (auto r = substituirArquivo(diretorio / arquivo, textoAmostraJanela(amostra)); !r) {
    logf("   [ERRO] Falha ao gravar amostra {}: {}", arquivo, r.error().texto);
    return;
  }
  // The row and the marking of the window's passages commit together: a
  // database lost between them can no longer leave a recorded window whose
  // counted passages the next walk would discard as orphans.
  bool registrada = false;
  auto feito = banco.transacao([&](ExecutorSql& tx) -> Resultado<> {
    // Reset at the start of each run of the body, so it always reflects the last attempt.
    registrada = false;
    // The stored name is relative to the samples directory: day/file.
    if (auto r = tx.executar(consultas::kInserirAmostra, {dia + "/" + arquivo, textoInicio}); !r) {
      return std::unexpected(r.error());
    }
    registrada = true;
    // Returning a statement's error lets transacao skip the commit, which keeps the sample row
    // from standing without its markings.
    if (auto r = marcarEmLote(tx, consultas::kConsolidarLote, a.ids); !r) return r;
    return marcarEmLote(tx, consultas::kDescartarLote, a.semVelocidade);
  });
  if (!feito) {
    // Nothing of the window was committed: the next cycle makes it again.
    if (!registrada) logf("   [ERRO] Falha ao registrar amostra {}: {}", arquivo, feito.error().texto);
    else logf("   [ERRO] Falha ao atualizar passagens em lote: {}", feito.error().texto);
    return;
  }
  // The count is of counted vehicles only; speedless passages are not included.
  logf("   [SUCESSO] Amostra {} gerada ({} veículos)", arquivo, a.ids.size());
}

}  // namespace estacao
