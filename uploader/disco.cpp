#include "uploader/disco.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "common/log.h"
#include "uploader/consultas.h"
#include "uploader/contexto.h"
#include "uploader/sincronizacao.h"

namespace estacao {

namespace {

constexpr std::uint64_t kMaximoPorRodada = 1000000;
constexpr double kMargemPct = 1.0;  // pruning aims this far above the cleaning line

// Stored bytes per row of a table, indexes included, from the catalogue.
double bytesPorLinha(Banco& banco, const char* tabela) {
  auto l = banco.consultarLinha(consultas::kBytesDaTabela, {std::string(tabela)});
  if (!l || !*l) return 0;
  auto bytes = (**l).inteiro64(0);
  auto linhas = (**l).inteiro64(1);
  if (!bytes || !linhas || *linhas <= 0) return 0;
  return static_cast<double>(*bytes) / static_cast<double>(*linhas);
}

long long contar(Banco& banco, std::string_view sql, const Parametros& parametros = {}) {
  auto l = banco.consultarLinha(sql, parametros);
  if (!l || !*l) return 0;
  return (**l).inteiro64(0).value_or(0);
}

bool projecaoVencida(Banco& banco) {
  auto l = banco.consultarLinha(consultas::kProjecaoVencida);
  if (!l) return false;  // the table is unreadable: nowhere to keep the projection either
  if (!*l) return true;
  return (**l).inteiro(0).value_or(1) != 0;
}

struct Projecao {
  double crescimentoDados = 0;     // bytes a day into the data directory
  double crescimentoAmostras = 0;  // bytes a day into the samples directory
  std::optional<long long> dias;   // until the first of the two is full; none without growth
};

Projecao projetar(Banco& banco, const EspacoEstacao& e, const std::string& diretorioAmostras) {
  Projecao p;
  p.crescimentoDados =
      contar(banco, consultas::kPassagensDoUltimoDia) *
          bytesPorLinha(banco, "leituras_trafego") +
      contar(banco, consultas::kEventosDoUltimoDia) *
          bytesPorLinha(banco, "eventos_sistema");
  std::vector<std::string> nomes;
  auto lidos = banco.consultar(consultas::kArquivosDoUltimoDia, {}, [&](const Linha& l) {
    if (auto n = l.texto(0)) nomes.push_back(*n);
  });
  // The projection goes on without the files' growth: the database's still counts.
  if (!lidos) logf("[DISCO] Falha ao ler as amostras do último dia: {}", lidos.error().texto);
  for (const auto& n : nomes) {
    struct stat st {};
    if (stat(juntarCaminho(diretorioAmostras, n).c_str(), &st) == 0) p.crescimentoAmostras += static_cast<double>(st.st_size);
  }
  bool mesmoFs = e.dados && e.amostras && e.dados->dispositivo == e.amostras->dispositivo;
  auto diasAte = [](double livre, double porDia) -> std::optional<long long> {
    if (porDia <= 0) return std::nullopt;
    return static_cast<long long>(std::floor(livre / porDia));
  };
  std::optional<long long> dias;
  auto menor = [&](std::optional<long long> d) {
    if (d && (!dias || *d < *dias)) dias = d;
  };
  if (e.dados) {
    double cresc = p.crescimentoDados + (mesmoFs ? p.crescimentoAmostras : 0);
    menor(diasAte(static_cast<double>(e.dados->livre), cresc));
  }
  if (e.amostras && !mesmoFs) menor(diasAte(static_cast<double>(e.amostras->livre), p.crescimentoAmostras));
  p.dias = dias;
  return p;
}

Parametro opcional(const std::optional<EspacoFs>& fs, std::uint64_t EspacoFs::*campo) {
  if (!fs) return nullptr;
  return static_cast<long long>((*fs).*campo);
}

// A pruning in the last kEsperaEspacoPodaMin minutes, and passages that a new
// one could take: the space of the last one is still on its way back. With
// nothing left to prune there is nothing to wait for (the card is full), and
// an unreadable answer waits for nothing either.
bool espacoDaPodaAACaminho(Banco& banco) {
  if (contar(banco, consultas::kPodaRecente, {kEsperaEspacoPodaMin}) == 0) return false;
  auto limite = limitePoda(banco);
  return limite && contar(banco, consultas::kHaPassagemPodavel, {*limite}) > 0;
}

void registrarEvento(Banco& banco, int codigo) {
  auto r = banco.executar(consultas::kRegistrarEvento, {codigo});
  if (!r) logf("[DISCO] Falha ao registrar o evento {}: {}", codigo, r.error().texto);
}

}  // namespace

Resultado<std::string> limitePoda(Banco& banco) {
  auto janela = banco.consultarLinha(consultas::kTempoAmostra);
  long long minutos = 15;
  if (janela && *janela) {
    if (auto n = (**janela).inteiro(0); n && *n >= 1) minutos = *n;
  }
  auto l = banco.consultarLinha(consultas::kLimitePoda, {minutos});
  if (!l) return std::unexpected(l.error());
  if (!*l) return falha("sql: no rows in result set");
  return (**l).texto(0);
}

Resultado<std::uint64_t> podarPassagens(Banco& banco, std::uint64_t maximo, std::uint64_t lote) {
  auto limite = limitePoda(banco);
  if (!limite) return std::unexpected(limite.error());
  std::uint64_t total = 0;
  while (total < maximo) {
    long long pedir = static_cast<long long>(std::min(lote, maximo - total));
    // Oldest first, through the time index; small batches keep each
    // transaction's undo small, which matters on a nearly full card.
    auto r = banco.executar(consultas::kPodarPassagens, {*limite, pedir});
    if (!r) {
      if (total == 0) return std::unexpected(r.error());
      logf("[DISCO] Falha ao remover passagens: {}", r.error().texto);
      break;
    }
    total += r->linhasAfetadas;
    if (r->linhasAfetadas < static_cast<std::uint64_t>(pedir)) break;
  }
  return total;
}

void vigiarDisco(const ContextoUploader& ctx) {
  Banco& banco = ctx.banco;
  const LimitesDisco& limites = ctx.config.limitesDisco;

  EspacoEstacao e = medirEspacoEstacao(banco, limites, ctx.config.diretorioAmostras);
  double livre = e.pctLivre();

  bool cheio = false;
  auto pctDados = e.pctLivreDados();
  if (livre < limites.limpezaPct) {
    std::uint64_t podadas = 0;
    bool aguardando = pctDados && *pctDados < limites.limpezaPct && espacoDaPodaAACaminho(banco);
    if (aguardando) {
      logf("[DISCO] Aguardando o espaço da última remoção de passagens voltar ao cartão ({:.1f}% livre).", livre);
    } else if (pctDados && *pctDados < limites.limpezaPct) {
      double porLinha = std::max(1.0, bytesPorLinha(banco, "leituras_trafego"));
      double faltam = (limites.limpezaPct + kMargemPct - *pctDados) / 100.0 * static_cast<double>(e.dados->total);
      auto quantas = static_cast<std::uint64_t>(std::ceil(faltam / porLinha));
      auto r = podarPassagens(banco, std::clamp<std::uint64_t>(quantas, 1, kMaximoPorRodada));
      if (!r) logf("[DISCO] Falha ao remover passagens: {}", r.error().texto);
      else podadas = *r;
    }
    if (podadas > 0) {
      logf("[DISCO] {} passagens antigas removidas por falta de espaço ({:.1f}% livre).", podadas, livre);
      registrarEvento(banco, kEventoDiscoLimpeza);
    } else if (!aguardando) {
      cheio = true;
      logf("[DISCO] Cartão cheio ({:.1f}% livre) e nenhuma passagem pode ser removida.", livre);
    }
  }

  // The warning is raised once per descent below the line; the row remembers it.
  bool avisoAnterior = contar(banco, consultas::kEmAviso) != 0;
  bool emAviso = livre < limites.avisoPct;
  if (emAviso && !avisoAnterior) {
    logf("[DISCO] [AVISO] Pouco espaço livre no cartão: {:.1f}% (aviso abaixo de {:.1f}%).", livre, limites.avisoPct);
    registrarEvento(banco, kEventoDiscoAviso);
  }

  Parametros ps{opcional(e.dados, &EspacoFs::livre), opcional(e.dados, &EspacoFs::total),
                opcional(e.amostras, &EspacoFs::livre), opcional(e.amostras, &EspacoFs::total),
                static_cast<long long>(emAviso), static_cast<long long>(cheio)};
  auto r = banco.executar(consultas::kGravarEstadoDisco, ps);
  if (!r) logf("[DISCO] Falha ao gravar estado_disco: {}", r.error().texto);

  if (r && projecaoVencida(banco)) {
    Projecao p = projetar(banco, e, ctx.config.diretorioAmostras);
    Parametro dias = p.dias ? Parametro(*p.dias) : Parametro(nullptr);
    if (auto g = banco.executar(consultas::kGravarProjecao, {static_cast<long long>(p.crescimentoDados),
                                                             static_cast<long long>(p.crescimentoAmostras), dias});
        !g) {
      logf("[DISCO] Falha ao gravar a projeção: {}", g.error().texto);
    }
    if (p.dias) {
      logf("[DISCO] Projeção: cartão cheio em {} dias ({:.1f}% livre; crescimento de {} bytes/dia).", *p.dias, livre,
           static_cast<long long>(p.crescimentoDados + p.crescimentoAmostras));
    } else {
      logf("[DISCO] Projeção: sem crescimento no último dia ({:.1f}% livre).", livre);
    }
  }
}

}  // namespace estacao
