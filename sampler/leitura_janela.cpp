#include "sampler/leitura_janela.h"

#include "estacao/equipamento.h"
#include "common/log.h"

namespace estacao {

Resultado<LeituraJanela> lerJanela(Banco& banco, std::string_view sqlPassagens, const Parametros& parametros,
                                   std::string_view recuo) {
  LeituraJanela l;
  l.idEquipamento = lerIdEquipamento(banco, LinhaConfiguracoes::idUm).value_or(0);
  auto distancias = carregarDistancias(banco);
  if (!distancias) {
    logf("{}[ERRO] Falha ao ler distâncias das faixas: {}", recuo, distancias.error().texto);
    return std::unexpected(distancias.error());
  }
  auto categorias = carregarCategorias(banco);
  if (!categorias) {
    logf("{}[ERRO] Falha ao ler categorias de veículos: {}", recuo, categorias.error().texto);
    return std::unexpected(categorias.error());
  }
  if (categorias->size() > static_cast<size_t>(kCelulas)) {
    logf("{}[AVISO] {} categorias cadastradas e só {} células: veículos da {}ª categoria em diante contados na célula {}",
         recuo, categorias->size(), kCelulas, kCelulas + 1, kCelulas - 1);
  }
  auto passagens = lerPassagens(banco, sqlPassagens, parametros);
  if (!passagens) return std::unexpected(passagens.error());
  for (const Passagem& p : *passagens) contarPassagem(l.apuracao, p, *distancias, *categorias);
  return l;
}

}  // namespace estacao
