#include <fmt/format.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "common/log.h"
#include "uploader/consultas.h"
#include "uploader/contexto.h"
#include "uploader/sincronizacao.h"

namespace estacao {

namespace {
bool bissexto(int ano) { return (ano % 4 == 0 && ano % 100 != 0) || ano % 400 == 0; }
}  // namespace

std::string corteRetencao(Instante agora) {
  // Calendar arithmetic on the local fields, so no daylight-saving change
  // between the two dates moves the cut-off.
  std::tm tm = tmLocal(agora);
  int ano = tm.tm_year + 1900 - 1;
  int mes = tm.tm_mon + 1;
  int dia = tm.tm_mday;
  if (mes == 2 && dia == 29 && !bissexto(ano)) {
    mes = 3;
    dia = 1;
  }
  return fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}:{:02d}", ano, mes, dia, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

void limpezaRetencao(const ContextoUploader& ctx) {
  escreverLog("Rodando rotina de retenção: Limpando dados mais velhos que 1 Ano...");
  std::string corte = corteRetencao(ctx.relogio.agora());
  Banco& banco = ctx.banco;
  // Files first: once the rows are gone nothing names them any more.
  std::vector<std::string> nomes;
  auto r = banco.consultar(consultas::kArquivosAntigos, {corte},
                            [&](const Linha& l) {
                              auto nome = l.texto(0);
                              if (nome && *nome != "vazio") nomes.push_back(*nome);
                            });
  // Each delete stands alone: what one leaves is met again by the next run.
  auto apagar = [&](std::string_view sql, const char* tabela) {
    if (auto a = banco.executar(sql, {corte}); !a) {
      logf("[ERRO] Retenção: falha ao apagar de {}: {}", tabela, a.error().texto);
    }
  };
  if (r) {
    for (const auto& nome : nomes) {
      std::error_code erro;
      std::filesystem::remove(juntarCaminho(ctx.config.diretorioAmostras, nome), erro);
      if (erro) logf("[ERRO] Retenção: falha ao apagar o arquivo {}: {}", nome, erro.message());
    }
    apagar(consultas::kApagarAmostrasAntigas, "amostras_geradas");
  } else {
    // The rows are kept so that the next run still finds the files they name.
    logf("[ERRO] Retenção: falha ao ler as amostras antigas: {}", r.error().texto);
  }
  const std::pair<std::string_view, const char*> outras[] = {
      {consultas::kApagarPassagensAntigas, "leituras_trafego"}, {consultas::kApagarEventosAntigos, "eventos_sistema"}};
  for (const auto& [sql, tabela] : outras) apagar(sql, tabela);
  escreverLog("Limpeza de retenção de 1 ano concluída.");
}

}  // namespace estacao
