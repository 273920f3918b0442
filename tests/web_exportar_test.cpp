// Opening and exporting samples and passages through the site's route table
// in this process, against a real database and real sample files: the
// per-lane table of a window, the raw file, the CSV of a period per window and
// lane, and the per-vehicle CSV that is streamed in batches.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <set>

#include "common/json_texto.h"
#include "tests/web_exportacao_apoio.h"
#include "tests/web_site_local.h"
#include "web/trafego/csv.h"

using namespace estacao;

namespace {

namespace fs = std::filesystem;
using Tabela = TabelaExportada;

// The standard CSV export's text (RFC 4180); nullopt when malformed.
std::optional<Tabela> lerCSV(const std::string& s) { return lerTabelaExportada(s, ','); }

const char* kAmostra = R"({
  "id": 5,
  "data_amostra": "2024-05-17T10:00:00-03:00",
  "data_envio_amostra": "2024-05-17T10:15:09.5-03:00",
  "tempo_amostra": 15,
  "registros": [
    {"id_faixa": 5, "categorias": [1,0,0,0,0,0,0,0,0,0], "velocidades": [0,0,1,0,0,0,0,0,0,0],
     "velocidade_media": 72, "comprimento_medio": 540, "gap_medio": 0, "ocupacao_media": 0},
    {"id_faixa": 2, "categorias": [2,1,0,0,0,0,0,0,0,3], "velocidades": [1,0,1,0,1,0,3,0,0,0],
     "velocidade_media": 69, "comprimento_medio": 580, "gap_medio": 0, "ocupacao_media": 0}
  ]
})";

const char* kClassica = R"({
  "id_equipamento": 5,
  "data_hora_amostra": "2024-05-17 10:30:00",
  "tempo_amostra_minutos": 15,
  "resumo_por_faixa": {
    "10": {"categorias": [0,0,4,0,0,0,0,0,0,0], "velocidades": [0,0,0,4,0,0,0,0,0,0],
           "velocidade_media": 88, "comprimento_medio": 1300, "gap_medio": 0, "ocupacao_media": 0},
    "3": {"categorias": [1,0,0,0,0,0,0,0,0,0], "velocidades": [1,0,0,0,0,0,0,0,0,0],
          "velocidade_media": 30, "comprimento_medio": 200, "gap_medio": 0, "ocupacao_media": 0}
  }
})";

fs::path raiz(const SiteLocal& s) { return s.ctx->config.caminhos.amostras; }

}  // namespace

TEST(CSV, CamposQueOLeitorDevolveIguais) {
  struct Caso {
    std::string campo, escrito;
  } casos[] = {
      {"simples", "simples"},
      {"com, vírgula", "\"com, vírgula\""},
      {"aspas \"dentro\"", "\"aspas \"\"dentro\"\"\""},
      {"duas\r\nlinhas", "\"duas\r\nlinhas\""},
      {"", ""},
      {"-12.5", "-12.5"},
      {"=SOMA(A1)", "'=SOMA(A1)"},
      {"+55 11", "'+55 11"},
      {"@x,y", "\"'@x,y\""},
  };
  std::string tudo;
  for (const auto& c : casos) {
    std::string s;
    acrescentarCampoCSV(s, c.campo);
    EXPECT_EQ(s, c.escrito) << c.campo;
    acrescentarLinhaCSV(tudo, c.campo, "fim");
  }
  auto t = lerCSV(tudo);
  ASSERT_TRUE(t);
  ASSERT_EQ(t->size(), std::size(casos));
  for (size_t i = 0; i < std::size(casos); ++i) {
    std::string esperado = casos[i].campo;
    if (!esperado.empty() && std::string("=+@").find(esperado[0]) != std::string::npos) esperado = "'" + esperado;
    EXPECT_EQ((*t)[i], (std::vector<std::string>{esperado, "fim"}));
  }
}

// One line per passage of the period (both minutes' bounds included), with
// speed, length, class and band as the sampler computes them.
TEST(ExportarPassagens, LinhasDoPeriodoComMedidasDoAmostrador) {
  SiteLocal site;
  ASSERT_TRUE(site.pronto());
  site.banco.sql("DELETE FROM categorias_veiculo;"
                 "INSERT INTO categorias_veiculo (id, descricao, comprimento_min_cm, comprimento_max_cm) VALUES "
                 "(11, 'Curto', 0, 600), (12, 'Médio', 600, 1200);"
                 "INSERT INTO faixas_configuracao (numero_faixa, distancia_laco_cm) VALUES (1, 300)");
  passagem(site.banco, 1, 150, 270, "2024-05-17 07:59:59");  // before
  passagem(site.banco, 1, 150, 270, "2024-05-17 08:00:00");  // 72 km/h, 540 cm
  passagem(site.banco, 1, 100, 300, "2024-05-17 08:30:00");  // 108 km/h, 900 cm
  passagem(site.banco, 2, 360, 540, "2024-05-17 09:00:00");  // 400 cm default: 40 km/h, 600 cm
  passagem(site.banco, 1, 100, 1500, "2024-05-17 09:14:30"); // 4500 cm: no class
  passagem(site.banco, 3, 0, 300, "2024-05-17 09:15:59");    // no travel time: not measured
  passagem(site.banco, 1, 150, 270, "2024-05-17 09:16:00");  // after

  auto r = site.get("/api/passagens/csv?inicio=2024-05-17T08:00&fim=2024-05-17T09:15");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  EXPECT_EQ(r->get_header_value("Content-Type"), "text/csv; charset=utf-8");
  EXPECT_EQ(r->get_header_value("Content-Disposition"), "attachment; filename=\"passagens_20240517-0800_20240517-0915.csv\"");
  EXPECT_EQ(r->get_header_value("X-Total-Linhas"), "5");
  auto t = lerCSV(r->body);
  ASSERT_TRUE(t) << r->body;
  ASSERT_EQ(t->size(), 6u) << r->body;
  EXPECT_EQ((*t)[0], (std::vector<std::string>{"id", "data_hora_registro", "faixa", "velocidade_kmh", "comprimento_cm",
                                               "categoria_id", "categoria_celula", "faixa_velocidade", "eixos",
                                               "tempo_velocidade_ms", "tempo_ocupacao_ms", "qualidade"}));
  auto sem = [](std::vector<std::string> l) { l.erase(l.begin()); return l; };  // ids are the database's
  EXPECT_EQ(sem((*t)[1]), (std::vector<std::string>{"2024-05-17 08:00:00", "1", "72.00", "540.0", "11", "0", "60 a 80", "3", "150", "270", "ok"}));
  EXPECT_EQ(sem((*t)[2]), (std::vector<std::string>{"2024-05-17 08:30:00", "1", "108.00", "900.0", "12", "1", "100 a 120", "3", "100", "300", "ok"}));
  EXPECT_EQ(sem((*t)[3]), (std::vector<std::string>{"2024-05-17 09:00:00", "2", "40.00", "600.0", "11", "0", "40 a 60", "3", "360", "540", "ok"}));
  EXPECT_EQ(sem((*t)[4]), (std::vector<std::string>{"2024-05-17 09:14:30", "1", "108.00", "4500.0", "", "9", "100 a 120", "3", "100", "1500", "ok"}));
  EXPECT_EQ(sem((*t)[5]), (std::vector<std::string>{"2024-05-17 09:15:59", "3", "", "", "", "", "", "3", "0", "300", "ok"}));
  for (size_t i = 2; i < t->size(); ++i) EXPECT_LT(std::stoll((*t)[i - 1][0]), std::stoll((*t)[i][0]));

  // Without a period: today, from 00:00:00 to 23:59:59.
  site.banco.sql("INSERT INTO leituras_trafego (id_mensagem, numero_faixa, tempo_velocidade_ms, quantidade_eixos, "
                 "tempo_ocupacao_ms) VALUES (1, 6, 150, 2, 270)");
  auto hoje = site.get("/api/passagens/csv");
  ASSERT_TRUE(hoje);
  auto th = lerCSV(hoje->body);
  ASSERT_TRUE(th);
  ASSERT_EQ(th->size(), 2u) << hoje->body;
  EXPECT_EQ((*th)[1][1].substr(0, 10), site.banco.valor("SELECT DATE_FORMAT(CURDATE(), '%Y-%m-%d')"));
  EXPECT_EQ((*th)[1][2], "6");

  // An empty period: the header alone.
  auto vazio = site.get("/api/passagens/csv?inicio=2023-01-01T00:00&fim=2023-01-01T23:59");
  ASSERT_TRUE(vazio);
  EXPECT_EQ(vazio->status, 200);
  EXPECT_EQ(vazio->get_header_value("X-Total-Linhas"), "0");
  auto tv = lerCSV(vazio->body);
  ASSERT_TRUE(tv);
  EXPECT_EQ(tv->size(), 1u);
}

TEST(ExportarPassagens, PeriodoMalFormadoERecusado) {
  SiteLocal site;
  ASSERT_TRUE(site.pronto());
  struct Caso {
    std::string consulta, erro;
  } casos[] = {
      {"inicio=2024-05-17&fim=2024-05-17T09:00", "Período inválido: início fora do formato AAAA-MM-DDTHH:MM"},
      {"inicio=2024-05-17T25:00", "Período inválido: início fora do formato AAAA-MM-DDTHH:MM"},
      {"inicio=2024-05-17T08:00&fim=2024-05-17T08:00'--", "Período inválido: fim fora do formato AAAA-MM-DDTHH:MM"},
      {"inicio=2024-05-17T09:00&fim=2024-05-17T08:59", "Período inválido: o fim vem antes do início"},
  };
  for (const auto& c : casos) {
    EXPECT_TRUE(respondeuErro(site.get("/api/passagens/csv?" + c.consulta), 400, c.erro)) << c.consulta;
    EXPECT_TRUE(respondeuErro(site.get("/api/amostras/csv?" + c.consulta), 400, c.erro)) << c.consulta;
  }
}

// The rows are read batch by batch while the reply is sent, not before: rows
// deleted after the first pieces went out are missing from the rest, and the
// reply holds every row that was still there, in id order.
TEST(ExportarPassagens, PeriodoGrandeSaiEmLotesEnquantoEnviado) {
  SiteLocal site;
  ASSERT_TRUE(site.pronto());
  const int n = 23000;
  muitasPassagens(site.banco, n, "2024-05-17 00:00:00");
  Resposta res = site.responder("GET", "/api/passagens/csv?inicio=2024-05-17T00:00&fim=2024-05-17T23:59");
  ASSERT_TRUE(res.produtor);
  EXPECT_TRUE(res.corpo.empty());
  EXPECT_EQ(res.cabecalho("X-Total-Linhas"), std::to_string(n));

  std::string corpo, buf(4096, '\0');
  auto ler = [&]() -> bool {
    auto k = res.produtor(buf.data(), buf.size());
    EXPECT_TRUE(k);
    if (!k || *k == 0) return false;
    EXPECT_LE(*k, buf.size());
    corpo.append(buf.data(), *k);
    return true;
  };
  ASSERT_TRUE(ler());
  ASSERT_TRUE(ler());
  long long maxId = std::stoll(site.banco.valor("SELECT MAX(id) FROM leituras_trafego"));
  long long corte = maxId - 10000;
  site.banco.sql("DELETE FROM leituras_trafego WHERE id > " + std::to_string(corte));
  while (ler()) {
  }
  auto t = lerCSV(corpo);
  ASSERT_TRUE(t);
  long long restantes = site.banco.contar("SELECT id FROM leituras_trafego");
  ASSERT_EQ(static_cast<long long>(t->size()) - 1, restantes);
  EXPECT_EQ(std::stoll(t->back()[0]), corte);
  for (size_t i = 2; i < t->size(); ++i) ASSERT_EQ(std::stoll((*t)[i][0]), std::stoll((*t)[i - 1][0]) + 1);
}

// The site gives up on the database after WEB_DB_TIMEOUT (1 s here) so its
// pages answer; an export reads in long statements and waits out a slow
// server instead: here another client holds the table for 3 s.
TEST(ExportarPassagens, BancoLentoAtrasaMasNaoDerrubaAExportacao) {
  SiteLocal site(Ambiente{{"WEB_DB_TIMEOUT", "1"}});
  ASSERT_TRUE(site.pronto());
  muitasPassagens(site.banco, 300, "2024-05-17 00:00:00");
  std::atomic<bool> preso{false};
  std::thread outro([&] {
    auto r = site.banco.banco().transacao([&](ExecutorSql& tx) -> Resultado<> {
      if (auto e = tx.executar("LOCK TABLES leituras_trafego WRITE"); !e) return std::unexpected(e.error());
      preso = true;
      if (auto e = tx.executar("DO SLEEP(3)"); !e) return std::unexpected(e.error());
      if (auto e = tx.executar("UNLOCK TABLES"); !e) return std::unexpected(e.error());
      return {};
    });
    EXPECT_TRUE(r) << r.error().texto;
    preso = true;
  });
  while (!preso) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  auto r = site.get("/api/passagens/csv?inicio=2024-05-17T00:00&fim=2024-05-17T23:59");
  outro.join();
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  auto t = lerCSV(r->body);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->size(), 301u);
}

// A batch that fails part way ends the reply with an error, so the client
// sees a cut-short body rather than a complete-looking file.
TEST(ExportarPassagens, LoteQueFalhaInterrompeAResposta) {
  SiteLocal site;
  ASSERT_TRUE(site.pronto());
  muitasPassagens(site.banco, 12000, "2024-05-17 00:00:00");
  Resposta res = site.responder("GET", "/api/passagens/csv?inicio=2024-05-17T00:00&fim=2024-05-17T23:59");
  ASSERT_TRUE(res.produtor);
  std::string buf(64 * 1024, '\0');
  auto k = res.produtor(buf.data(), buf.size());
  ASSERT_TRUE(k);
  ASSERT_GT(*k, 0u);
  site.banco.sql("RENAME TABLE leituras_trafego TO leituras_fora");
  bool falhou = false;
  for (int i = 0; i < 1000 && !falhou; ++i) {
    auto m = res.produtor(buf.data(), buf.size());
    if (!m) {
      falhou = true;
    } else {
      ASSERT_GT(*m, 0u) << "the body ended as if complete";
    }
  }
  EXPECT_TRUE(falhou);
  EXPECT_NE(site.log().find("[ERRO] Falha na exportação de passagens:"), std::string::npos);
  site.banco.sql("RENAME TABLE leituras_fora TO leituras_trafego");
}

// Per window and lane, from the files of the period's windows (either
// layout); empty windows have no file and no line; a missing or unreadable
// file gets one line saying so.
TEST(ExportarAmostras, CSVPorJanelaEFaixa) {
  SiteLocal site;
  ASSERT_TRUE(site.pronto());
  escrever(raiz(site) / "2024-05-17/1000-1015.json", kAmostra);
  escrever(raiz(site) / "2024-05-17/1030-1045.json", kClassica);
  escrever(raiz(site) / "2024-05-17/1100-1115.json", "{ não é JSON");
  site.banco.sql("INSERT INTO amostras_geradas (nome_arquivo, data_hora_janela) VALUES "
                 "('2024-05-17/1030-1045.json', '2024-05-17 10:30:00'),"
                 "('2024-05-17/1000-1015.json', '2024-05-17 10:00:00'),"
                 "('vazio', '2024-05-17 10:15:00'),"
                 "('2024-05-17/1045-1100.json', '2024-05-17 10:45:00'),"
                 "('2024-05-17/1100-1115.json', '2024-05-17 11:00:00'),"
                 "('2024-05-17/1115-1130.json', '2024-05-17 11:15:00')");
  auto r = site.get("/api/amostras/csv?inicio=2024-05-17T10:00&fim=2024-05-17T11:00");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  EXPECT_EQ(r->get_header_value("Content-Type"), "text/csv; charset=utf-8");
  auto t = lerCSV(r->body);
  ASSERT_TRUE(t) << r->body;
  ASSERT_EQ(t->size(), 1u + 2 + 2 + 1 + 1) << r->body;
  const auto& cab = (*t)[0];
  ASSERT_EQ(cab.size(), 25u);
  EXPECT_EQ(cab[0], "data_hora_janela");
  EXPECT_EQ(cab[3], "categoria_1");
  EXPECT_EQ(cab[13], "velocidade_abaixo_40");
  EXPECT_EQ(cab[19], "velocidade_140_ou_mais");
  EXPECT_EQ(cab[23], "situacao");
  EXPECT_EQ(cab[24], "qualidade");
  for (const auto& l : *t) EXPECT_EQ(l.size(), 25u);
  EXPECT_EQ((*t)[1][24], "ok");
  EXPECT_EQ((*t)[5][24], "");  // a window without a lane table has no lane to judge
  // Windows in time order, lanes ascending within a window.
  EXPECT_EQ((*t)[1][0], "2024-05-17 10:00:00");
  EXPECT_EQ((*t)[1][2], "2");
  EXPECT_EQ((*t)[1][3], "2");
  EXPECT_EQ((*t)[1][12], "3");   // cell 9 (no class)
  EXPECT_EQ((*t)[1][19], "3");   // 140 or more
  EXPECT_EQ((*t)[1][20], "69");
  EXPECT_EQ((*t)[2][2], "5");
  EXPECT_EQ((*t)[3][0], "2024-05-17 10:30:00");
  EXPECT_EQ((*t)[3][2], "3");
  EXPECT_EQ((*t)[4][2], "10");
  EXPECT_EQ((*t)[4][5], "4");
  EXPECT_EQ((*t)[4][21], "1300");
  EXPECT_EQ((*t)[5][1], "2024-05-17/1045-1100.json");
  EXPECT_EQ((*t)[5][23], "arquivo ausente");
  EXPECT_EQ((*t)[6][0], "2024-05-17 11:00:00");  // the last minute of the period is included
  EXPECT_EQ((*t)[6][23], "amostra ilegível");
}

// More windows than one batch: every window once, in time order.
TEST(ExportarAmostras, MuitasJanelasEmLotes) {
  SiteLocal site;
  ASSERT_TRUE(site.pronto());
  const int n = 450;
  site.banco.sql("INSERT INTO amostras_geradas (nome_arquivo, data_hora_janela) "
                 "SELECT CONCAT('x/', seq, '.json'), TIMESTAMP('2024-05-17 00:00:00') + INTERVAL (seq DIV 2) MINUTE "
                 "FROM seq_0_to_" + std::to_string(n - 1));
  auto r = site.get("/api/amostras/csv?inicio=2024-05-17T00:00&fim=2024-05-17T23:59");
  ASSERT_TRUE(r);
  auto t = lerCSV(r->body);
  ASSERT_TRUE(t);
  ASSERT_EQ(t->size(), static_cast<size_t>(n + 1));
  std::set<std::string> nomes;
  for (size_t i = 1; i < t->size(); ++i) {
    nomes.insert((*t)[i][1]);
    if (i > 1) {
      EXPECT_LE((*t)[i - 1][0], (*t)[i][0]);
    }
  }
  EXPECT_EQ(nomes.size(), static_cast<size_t>(n));
}

TEST(AbrirAmostra, TabelaPorFaixaEArquivoBruto) {
  SiteLocal site;
  ASSERT_TRUE(site.pronto());
  escrever(raiz(site) / "2024-05-17/1000-1015.json", kAmostra);
  escrever(raiz(site) / "2024-05-17/1030-1045.json", kClassica);
  site.banco.sql("INSERT INTO amostras_geradas (nome_arquivo, data_hora_janela) VALUES "
                 "('2024-05-17/1000-1015.json', '2024-05-17 10:00:00'), ('2024-05-17/1030-1045.json', '2024-05-17 10:30:00')");

  auto r = site.get("/api/amostras/janela?nome=2024-05-17/1000-1015.json");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  Json j = Json::parse(r->body);
  EXPECT_EQ(j["tempo_amostra"], 15);
  EXPECT_EQ(j["data_amostra"], "2024-05-17T10:00:00-03:00");
  ASSERT_EQ(j["faixas"].size(), 2u);
  EXPECT_EQ(j["faixas"][0]["faixa"], 2);
  EXPECT_EQ(j["faixas"][0]["categorias"][9], 3);
  EXPECT_EQ(j["faixas"][0]["velocidade_media"], 69);
  EXPECT_EQ(j["faixas"][1]["faixa"], 5);
  EXPECT_EQ(j["nomes_categorias"][0], site.banco.valor("SELECT descricao FROM categorias_veiculo ORDER BY id LIMIT 1"));

  Json c = Json::parse(site.get("/api/amostras/janela?nome=2024-05-17/1030-1045.json")->body);
  ASSERT_EQ(c["faixas"].size(), 2u);
  EXPECT_EQ(c["faixas"][0]["faixa"], 3);
  EXPECT_EQ(c["faixas"][1]["faixa"], 10);
  EXPECT_EQ(c["faixas"][1]["comprimento_medio"], 1300);

  auto bruto = site.get("/api/amostras/arquivo?nome=2024-05-17/1000-1015.json&baixar=1");
  ASSERT_TRUE(bruto);
  EXPECT_EQ(bruto->status, 200);
  EXPECT_EQ(bruto->body, kAmostra);
  EXPECT_EQ(bruto->get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(bruto->get_header_value("Content-Disposition"), "attachment; filename=\"2024-05-17_1000-1015.json\"");
  auto semBaixar = site.get("/api/amostras/arquivo?nome=2024-05-17/1000-1015.json");
  EXPECT_FALSE(semBaixar->has_header("Content-Disposition"));
}

// Only a file that a window row names, inside the samples directory, is
// ever read.
TEST(AbrirAmostra, NomesForaDasJanelasNaoSaoLidos) {
  SiteLocal site;
  ASSERT_TRUE(site.pronto());
  escrever(raiz(site) / "2024-05-17/1000-1015.json", kAmostra);
  escrever(raiz(site) / "solto.json", kAmostra);
  escrever(raiz(site).parent_path() / "segredo.json", kAmostra);
  // Rows whose names try to leave the directory are not followed either.
  site.banco.sql("INSERT INTO amostras_geradas (nome_arquivo, data_hora_janela) VALUES "
                 "('../segredo.json', '2024-05-17 10:00:00'), ('/etc/passwd', '2024-05-17 10:00:00'),"
                 "('vazio', '2024-05-17 10:15:00'), ('2024-05-17/./1000-1015.json', '2024-05-17 10:00:00')");
  for (std::string nome : {"solto.json", "../segredo.json", "/etc/passwd", "vazio", "2024-05-17/./1000-1015.json",
                           "2024-05-17//1000-1015.json", "", "2024-05-17/1000-1015.json%00"}) {
    for (std::string rota : {"/api/amostras/janela", "/api/amostras/arquivo"}) {
      auto r = site.get(rota + "?nome=" + nome);
      ASSERT_TRUE(r);
      EXPECT_EQ(r->status, 404) << rota << " " << nome << ": " << r->body;
      EXPECT_EQ(r->body.find("\"registros\""), std::string::npos);
    }
  }
  // A row whose file is gone.
  site.banco.sql("INSERT INTO amostras_geradas (nome_arquivo, data_hora_janela) VALUES ('2024-05-17/1200-1215.json', '2024-05-17 12:00:00')");
  EXPECT_TRUE(respondeuErro(site.get("/api/amostras/arquivo?nome=2024-05-17/1200-1215.json"), 404, "Arquivo da amostra não encontrado"));
}
