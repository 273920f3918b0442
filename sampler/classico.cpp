/*
 * Runs the classic sampler. verificarRelogio is called once per turn and keeps a reached boundary
 * in EstadoClassico until the collector confirms it or its grace runs out. processarJanela then
 * reads every passage still pending up to that boundary, writes one consolidated file, and inserts
 * the row and the passage marks in one transaction.
 */
#include "sampler/classico.h"

#include "common/log.h"
#include "estacao/leituras_banco.h"
#include "sampler/amostra_consolidada.h"
#include "common/arquivo.h"
#include "sampler/consultas.h"
#include "estacao/janela.h"
#include "sampler/leitura_janela.h"

namespace estacao {

namespace classico {

bool ehFronteira(Instante agora, int minutos) {
  std::tm tm = tmLocal(agora);
  // With N = 15, 10:30:07 is a boundary, while 10:30:12 and 10:31:00 are not.
  return tm.tm_min % minutos == 0 && tm.tm_sec < 10;
}

namespace {
void marcarUmaAUma(Banco& banco, std::string_view sql, const std::vector<long long>& ids) {
  // Not checked: a passage whose mark failed stays pending.
  for (long long id : ids) (void)banco.executar(sql, {id});
}
}  // namespace

void processarJanela(const ContextoAmostrador& ctx, Instante fim, int minutos) {
  Banco& banco = ctx.banco;
  auto leitura = lerJanela(banco, consultas::kPassagensAte, {textoDataHora(fim)}, "");
  // When the read fails, no sample is made and nothing is marked.
  if (!leitura) return;
  Apuracao& a = leitura->apuracao;
  // With no countable passage, only the passages without speed are discarded, one by one outside
  // any transaction, and no file or row is made.
  if (a.ids.empty()) {
    marcarUmaAUma(banco, consultas::kDescartarUma, a.semVelocidade);
    return;
  }

  AmostraConsolidada amostra;
  amostra.IDEquipamento = leitura->idEquipamento;
  amostra.DataHora = textoDataHora(fim);
  amostra.TempoAmostra = minutos;
  for (auto& [faixa, r] : a.faixas) {
    // The averages are computed with N minutes as the window length.
    calcularMedias(r, minutos);
    amostra.ResumoPorFaixa[std::to_string(faixa)] = estatisticaDe(r);
  }

  std::filesystem::path diretorio = ctx.config.diretorioAmostras;
  // The name comes from the window end: a boundary at 10:15 gives a name ending in
  // "10-15_amostra.json".
  std::string arquivo = formatarLocal(fim, "%Y-%m-%d_%H-%M") + "_amostra.json";
  if (auto r = criarDiretorios(diretorio); !r) {
    logf("[ERRO] Falha ao criar diretório da amostra {}: {}", arquivo, r.error().texto);
    return;
  }
  if (auto r = substituirArquivo(diretorio / arquivo, textoAmostraConsolidada(amostra)); !r) {
    logf("[ERRO] Falha ao gravar amostra {}: {}", arquivo, r.error().texto);
    return;
  }
  // The row and the marking of its passages commit together, or neither does
  // and the passages wait for the next sample.
  auto feito = banco.transacao([&](ExecutorSql& tx) -> Resultado<> {
    if (auto r = tx.executar(consultas::kInserirAmostra, {arquivo, amostra.DataHora}); !r) {
      return std::unexpected(r.error());
    }
    for (const auto* ids : {&a.ids, &a.semVelocidade}) {
      // The first list is consolidated and the second discarded, and one failed statement abandons
      // the whole transaction, row included.
      std::string_view sql = ids == &a.ids ? consultas::kConsolidarUma : consultas::kDescartarUma;
      for (long long id : *ids) {
        if (auto r = tx.executar(sql, {id}); !r) return std::unexpected(r.error());
      }
    }
    return {};
  });
  if (!feito) {
    logf("[ERRO] Falha ao registrar amostra {}: {}", arquivo, feito.error().texto);
    return;
  }
  logf("Amostra MySQL salva: {} ({} passagens)", arquivo, a.ids.size());
}

std::chrono::seconds verificarRelogio(const ContextoAmostrador& ctx, EstadoClassico& estado) {
  Banco& banco = ctx.banco;
  int minutos = lerTempoAmostra(banco);
  Instante agora = ctx.relogio.agora();
  // Read on every turn, so that the grace counts from the first turn that
  // found the collector silent, not from the boundary.
  estado.confirmacao.observar(banco);
  std::tm tm = tmLocal(agora);
  // Drops the seconds: 10:30:07.4 gives 10:30:00, which becomes the window end.
  Instante minutoAtual = std::chrono::floor<std::chrono::seconds>(agora) - std::chrono::seconds(tm.tm_sec);
  bool naFronteira = ehFronteira(agora, minutos);
  // Each turn within the first 10 seconds sets this again to the same minute, so a boundary is
  // recorded once however many turns see it.
  if (naFronteira) estado.fimPendente = minutoAtual;
  // Outside a boundary, with nothing pending, the turn only refreshes the collector's progress.
  if (!estado.fimPendente) return kPausaVerificacao;

  Instante fim = *estado.fimPendente;
  Fechamento f = estado.confirmacao.avaliar(fim);
  if (f == Fechamento::Aguardar) return kPausaVerificacao;
  if (f == Fechamento::SemConfirmacao) {
    avisarFechamentoSemConfirmacao("", "até " + formatarLocal(fim, "%d/%m %H:%M"), estado.confirmacao);
  }
  processarJanela(ctx, fim, minutos);
  estado.fimPendente.reset();
  // A sample made after its boundary's first seconds can go back to 5 s, because the boundary rule
  // can no longer set that same minute again.
  return naFronteira ? kPausaAposAmostra : kPausaVerificacao;
}

}  // namespace classico

}  // namespace estacao
