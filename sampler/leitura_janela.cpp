/*
 * Reads one window's inputs and counts its passages. lerJanela loads the equipment number, lane
 * distances and categories, then passes the passage query to lerPassagens and feeds each row to
 * contarPassagem. A failure in any read after the equipment number ends the call with that read's
 * error and nothing counted.
 */
#include "sampler/leitura_janela.h"

#include "common/log.h"
#include "estacao/equipamento.h"
#include "estacao/leituras_banco.h"
#include "sampler/consultas.h"

namespace estacao {

namespace {
// A missing or unreadable column reads as 0, so one bad value does not drop the whole passage.
int lerOuZero(const Linha& l, size_t i) { return l.inteiro(i).value_or(0); }
}  // namespace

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
  // This only warns and counting goes on. Categories are reloaded for every window, so the warning
  // repeats once per window.
  if (categorias->size() > static_cast<size_t>(kCelulas)) {
    logf("{}[AVISO] {} categorias cadastradas e só {} células: veículos da {}ª categoria em diante contados na célula {}",
         recuo, categorias->size(), kCelulas, kCelulas + 1, kCelulas - 1);
  }
  auto passagens = lerPassagens(banco, sqlPassagens, parametros);
  if (!passagens) return std::unexpected(passagens.error());
  // Counting starts only after every row is in memory. A query that fails part way returns its
  // error, so no partly counted window is returned.
  for (const Passagem& p : *passagens) contarPassagem(l.apuracao, p, *distancias, *categorias);
  return l;
}

Resultado<std::vector<Passagem>> lerPassagens(Banco& banco, std::string_view sql, const Parametros& parametros) {
  std::vector<Passagem> ps;
  auto r = banco.consultar(sql, parametros, [&](const Linha& l) {
    ps.push_back(Passagem{l.inteiro64(0).value_or(0), lerOuZero(l, 1), lerOuZero(l, 2), lerOuZero(l, 3), lerOuZero(l, 4)});
  });
  if (!r) return std::unexpected(r.error());
  return ps;
}

Instante buscarUltimaJanela(Banco& banco, int minutos, Instante fallback) {
  auto linha = banco.consultarLinha(consultas::kPrimeiraPendente);
  if (!linha || !*linha) return fallback;
  auto t = (*linha)->dataHora(0);
  if (!t) return fallback;
  return truncarParaJanela(*t, minutos);
}

}  // namespace estacao
