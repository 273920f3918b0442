#include "sampler/classico.h"

#include "common/configuracao.h"
#include "common/log.h"
#include "sampler/amostra_consolidada.h"
#include "common/arquivo.h"
#include "sampler/consultas.h"
#include "sampler/janela.h"
#include "sampler/leitura_janela.h"

namespace classico {

std::string diretorioAmostras() { return lerVariavelOu("AMOSTRAS_PATH", "./amostras/"); }

bool ehFronteira(Instante agora, int minutos) {
  std::tm tm = tmLocal(agora);
  return tm.tm_min % minutos == 0 && tm.tm_sec < 10;
}

namespace {
void marcarUmaAUma(Banco& banco, std::string_view sql, const std::vector<long long>& ids) {
  // Not checked: a passage whose mark failed stays pending.
  for (long long id : ids) (void)banco.executar(sql, {id});
}
}  // namespace

void processarJanela(Banco& banco, Instante fim, int minutos) {
  auto leitura = lerJanela(banco, consultas::kPassagensAte, {textoDataHora(fim)}, "");
  if (!leitura) return;
  Apuracao& a = leitura->apuracao;
  if (a.ids.empty()) {
    marcarUmaAUma(banco, consultas::kDescartarUma, a.semVelocidade);
    return;
  }

  AmostraConsolidada amostra;
  amostra.IDEquipamento = leitura->idEquipamento;
  amostra.DataHora = textoDataHora(fim);
  amostra.TempoAmostra = minutos;
  for (auto& [faixa, r] : a.faixas) {
    calcularMedias(r, minutos);
    amostra.ResumoPorFaixa[std::to_string(faixa)] = estatisticaDe(r);
  }

  std::filesystem::path diretorio = diretorioAmostras();
  std::string arquivo = formatarLocal(fim, "%Y-%m-%d_%H-%M") + "_amostra.json";
  if (auto r = criarDiretorios(diretorio); !r) {
    logf("[ERRO] Falha ao criar diretório da amostra {}: {}", arquivo, r.error().texto);
    return;
  }
  if (auto r = substituirArquivo(diretorio / arquivo, textoAmostraConsolidada(amostra)); !r) {
    logf("[ERRO] Falha ao gravar amostra {}: {}", arquivo, r.error().texto);
    return;
  }
  if (auto r = banco.executar(consultas::kInserirAmostra, {arquivo, amostra.DataHora}); !r) {
    logf("[ERRO] Falha ao registrar amostra {}: {}", arquivo, r.error().texto);
    return;
  }
  marcarUmaAUma(banco, consultas::kConsolidarUma, a.ids);
  marcarUmaAUma(banco, consultas::kDescartarUma, a.semVelocidade);
  logf("Amostra MySQL salva: {} ({} passagens)", arquivo, a.ids.size());
}

std::chrono::seconds verificarRelogio(Banco& banco, const Relogio& relogio) {
  int minutos = lerTempoAmostra(banco);
  Instante agora = relogio.agora();
  if (!ehFronteira(agora, minutos)) return kPausaVerificacao;
  std::tm tm = tmLocal(agora);
  Instante fim = std::chrono::floor<std::chrono::seconds>(agora) - std::chrono::seconds(tm.tm_sec);
  processarJanela(banco, fim, minutos);
  return kPausaAposAmostra;
}

}  // namespace classico
