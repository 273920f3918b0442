// The local stand-in of the central server: sample totals in both layouts,
// the endpoints under any base path, the API key, and what it reports.
#include <httplib.h>
#include <gtest/gtest.h>

#include <sstream>

#include "common/json_texto.h"
#include "tests/apoio/processo.h"
#include "tools/central_registro.h"

using namespace estacao;

namespace {

// veiculosDaAmostra sums every entry of each lane's "categorias", from either "registros" (lane in
// "id_faixa") or "resumo_por_faixa" (lane as the key). For example, lane 2 gets 1+2+3 = 6. Keys
// that are not whole numbers ("x", "2a"), an "id_faixa" given as a string, and entries with no
// lane add nothing. "velocidades" is never counted, and a body that is not an object gives an
// empty map.
TEST(CentralLocal, VeiculosPorFaixaNosDoisFormatosDeAmostra) {
  struct Caso {
    const char* nome;
    const char* amostra;
    std::map<int, long long> esperado;
  } casos[] = {
      {"registros", R"({"id":1,"registros":[{"id_faixa":2,"categorias":[1,2,0,0,0,0,0,0,0,3]},
                                          {"id_faixa":5,"categorias":[0,0,0,0,1,0,0,0,0,0]}]})",
       {{2, 6}, {5, 1}}},
      {"resumo_por_faixa", R"({"id_equipamento":1,"resumo_por_faixa":{"1":{"categorias":[4,0,0,0,0,0,0,0,0,0]},
                                                                      "10":{"categorias":[0,1,1,0,0,0,0,0,0,0]}}})",
       {{1, 4}, {10, 2}}},
      {"faixa repetida soma", R"({"registros":[{"id_faixa":3,"categorias":[1]},{"id_faixa":3,"categorias":[2]}]})", {{3, 3}}},
      {"chaves estranhas ignoradas", R"({"resumo_por_faixa":{"x":{"categorias":[1]},"2a":{"categorias":[1]}},
                                         "registros":[{"categorias":[9]},{"id_faixa":"4","categorias":[9]}]})", {}},
      {"velocidades não contam", R"({"registros":[{"id_faixa":1,"categorias":[1],"velocidades":[5,5]}]})", {{1, 1}}},
      {"sem registros", R"({"id":1})", {}},
      {"não é objeto", R"([1,2])", {}},
  };
  // The case name is streamed into the failure message, so a mismatch shows which layout or edge
  // case broke.
  for (const auto& c : casos) EXPECT_EQ(veiculosDaAmostra(Json::parse(c.amostra)), c.esperado) << c.nome;
}

// tipoDoCaminho matches only the last "/api/<name>" of the path, so any prefix is accepted,
// including an empty segment from "//". A trailing slash or extra characters after the name give
// nullopt.
TEST(CentralLocal, EndpointsSobQualquerPrefixo) {
  EXPECT_EQ(tipoDoCaminho("/api/telemetria/api/status"), TipoRecebido::Status);
  EXPECT_EQ(tipoDoCaminho("/api/status"), TipoRecebido::Status);
  EXPECT_EQ(tipoDoCaminho("//api/eventos"), TipoRecebido::Evento);
  EXPECT_EQ(tipoDoCaminho("/x/y/api/amostras"), TipoRecebido::Amostra);
  EXPECT_EQ(tipoDoCaminho("/api/amostras/"), std::nullopt);
  EXPECT_EQ(tipoDoCaminho("/api/statusx"), std::nullopt);
  EXPECT_EQ(tipoDoCaminho("/"), std::nullopt);
}

class ProgramaCentral : public ::testing::Test {
 protected:
  void SetUp() override {
    // Runs the real central-local binary with key "segredo", writing its journal inside the
    // temporary directory, with an empty extra environment.
    processo_ = std::make_unique<ProcessoTeste>(
        caminhoPrograma("central-local"),
        std::vector<std::string>{"--chave", "segredo", "--registro", (dir_.caminho() / "recebidos.jsonl").string()},
        dir_.caminho(), std::map<std::string, std::string>{});
    ASSERT_TRUE(esperarAte([&] {
      std::string s = processo_->saidaPadrao();
      auto p = s.find("ESCUTANDO http://127.0.0.1:");
      if (p == std::string::npos || s.find('\n', p) == std::string::npos) return false;
      porta_ = std::stoi(s.substr(p + 27));
      return true;
    })) << processo_->saidaErro();
  }

  // Opens a new client for each call. The default key matches the one given in SetUp, so only the
  // rejection test passes another.
  httplib::Result postar(const std::string& caminho, const std::string& corpo, const std::string& chave = "segredo") {
    httplib::Client c("127.0.0.1", porta_);
    return c.Post(caminho.c_str(), {{"X-API-Key", chave}}, corpo, "application/json");
  }
  // If the request fails, this records a non-fatal failure and returns an empty Json, so the
  // checks that follow fail on their values instead of reading a null result.
  Json resumo() {
    httplib::Client c("127.0.0.1", porta_);
    auto r = c.Get("/resumo");
    EXPECT_TRUE(r);
    return r ? Json::parse(r->body) : Json();
  }

  // Members are destroyed in reverse order, so processo_ goes before the directory it runs in.
  DiretorioTemporario dir_;
  std::unique_ptr<ProcessoTeste> processo_;
  // Stays 0 until SetUp reads the port from the program's output.
  int porta_ = 0;
};

// An empty key, a key differing only in case and a key with an extra character are all rejected,
// like the post with no header. That makes the 4 refusals counted below, with no status counted
// and nothing written to the journal.
TEST_F(ProgramaCentral, ChaveErradaRecebe401ENadaEGuardado) {
  for (const char* chave : {"", "Segredo", "segredo2"}) {
    auto r = postar("/api/telemetria/api/status", R"({"id":1,"bateria":0,"fonte":0})", chave);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 401) << '"' << chave << '"';
  }
  httplib::Client c("127.0.0.1", porta_);
  auto semCabecalho = c.Post("/api/status", "{}", "application/json");
  ASSERT_TRUE(semCabecalho);
  EXPECT_EQ(semCabecalho->status, 401);
  Json r = resumo();
  EXPECT_EQ(r["status"], 0);
  EXPECT_EQ(r["recusados"], 4);
  EXPECT_EQ(lerArquivo(dir_.caminho() / "recebidos.jsonl"), "");
}

// Expected totals: the "registros" sample gives lane 1 3+1 = 4 and is posted twice, giving 8. The
// classic sample adds 1 to lane 1 and 2 to lane 2, so lane 1 is 9, lane 2 is 2, for 11 in all. All
// three samples count, and the repeated window is also counted once as a repeat. The velocity
// value 4 adds nothing.
TEST_F(ProgramaCentral, GuardaOsEnviosESomaOsTotais) {
  const std::string amostra =
      R"({"id":1,"data_amostra":"2025-03-05T10:00:00-03:00","data_envio_amostra":"2025-03-05T10:15:07.5-03:00","tempo_amostra":15,)"
      R"("registros":[{"id_faixa":1,"categorias":[3,1,0,0,0,0,0,0,0,0],"velocidades":[0,0,4,0,0,0,0,0,0,0]}]})";
  const std::string classica =
      R"({"id_equipamento":1,"data_hora_amostra":"2025-03-05 10:15:00","tempo_amostra_minutos":15,)"
      R"("resumo_por_faixa":{"1":{"categorias":[1,0,0,0,0,0,0,0,0,0]},"2":{"categorias":[0,2,0,0,0,0,0,0,0,0]}}})";
  struct Envio {
    std::string caminho, corpo;
    int status;
  } envios[] = {
      {"/api/telemetria/api/status", R"({"id":7,"bateria":0,"fonte":0})", 200},
      {"/api/telemetria/api/eventos", R"({"id":7,"codigo":4,"data_ocorrencia":"2025-03-05T10:01:02-03:00","descricao":"Porta <aberta> & alarme"})", 200},
      {"/base/api/eventos", R"({"id":7,"codigo":4,"data_ocorrencia":"2025-03-05T10:02:02-03:00","descricao":"Porta <aberta> & alarme"})", 200},
      {"/api/eventos", R"({"id":7,"codigo":101,"data_ocorrencia":"2025-03-05T10:03:02-03:00","descricao":"Histórico apagado"})", 200},
      {"/api/telemetria/api/amostras", amostra, 200},
      {"/api/telemetria/api/amostras", classica, 200},
      {"/api/telemetria/api/amostras", amostra, 200},  // the same window again
      {"/api/telemetria/api/amostras", "{não é json", 400},
      {"/api/telemetria/api/outra", "{}", 404},
  };
  for (const auto& e : envios) {
    auto r = postar(e.caminho, e.corpo);
    ASSERT_TRUE(r) << e.caminho;
    EXPECT_EQ(r->status, e.status) << e.caminho << " " << e.corpo;
  }

  Json r = resumo();
  EXPECT_EQ(r["status"], 1);
  EXPECT_EQ(r["ultimo_status"], Json::parse(R"({"id":7,"bateria":0,"fonte":0})"));
  EXPECT_EQ(r["eventos"], 3);
  EXPECT_EQ(r["eventos_por_codigo"], Json::parse(R"({"4":2,"101":1})"));
  EXPECT_EQ(r["descricoes"]["4"], "Porta <aberta> & alarme");
  EXPECT_EQ(r["amostras"], 3);
  EXPECT_EQ(r["amostras_repetidas"], 1);
  EXPECT_EQ(r["veiculos_por_faixa"], Json::parse(R"({"1":9,"2":2})"));
  EXPECT_EQ(r["veiculos"], 11);

  // One JSON line per accepted post, in arrival order, with the body as sent.
  std::istringstream linhas(lerArquivo(dir_.caminho() / "recebidos.jsonl"));
  std::vector<Json> registro;
  for (std::string linha; std::getline(linhas, linha);) registro.push_back(Json::parse(linha));
  // Nine posts minus the 400 and the 404 leave 7 lines. Index 2 is the event under "/base", and
  // index 5 is the classic sample, sent after the status, three events and the first sample.
  ASSERT_EQ(registro.size(), 7u);
  EXPECT_EQ(registro[0]["tipo"], "status");
  EXPECT_EQ(registro[2]["caminho"], "/base/api/eventos");
  EXPECT_EQ(registro[5]["tipo"], "amostra");
  EXPECT_EQ(registro[5]["corpo"], Json::parse(classica));

  // The page shows the events with their descriptions, escaped.
  httplib::Client c("127.0.0.1", porta_);
  auto pagina = c.Get("/");
  ASSERT_TRUE(pagina);
  EXPECT_EQ(pagina->status, 200);
  // The description must appear only in its escaped form; the raw "<aberta>" must be absent
  // anywhere in the page.
  EXPECT_NE(pagina->body.find("Porta &lt;aberta&gt; &amp; alarme"), std::string::npos);
  EXPECT_EQ(pagina->body.find("<aberta>"), std::string::npos);
  EXPECT_NE(pagina->body.find("Histórico apagado"), std::string::npos);
  // Times as people read them (the classic sample's window 2025-03-05 10:15:00).
  EXPECT_NE(pagina->body.find("05/03/2025 10:15:00"), std::string::npos);
}

}  // namespace

// Date-times with a "T" or a space separator become DD/MM/YYYY HH:MM:SS, with any fraction, offset
// or "Z" dropped. A date alone, an unpadded month, free text or an empty string come back
// unchanged.
TEST(CentralLocal, DatasLegiveis) {
  struct Caso {
    const char* entrada;
    const char* esperado;
  } casos[] = {
      {"2024-05-17T14:03:09-03:00", "17/05/2024 14:03:09"},
      {"2024-05-17T14:03:09.123456789Z", "17/05/2024 14:03:09"},
      {"2024-05-17 14:03:09", "17/05/2024 14:03:09"},
      {"2024-05-17", "2024-05-17"},
      {"2024-5-17T14:03:09", "2024-5-17T14:03:09"},
      {"texto qualquer", "texto qualquer"},
      {"", ""},
  };
  for (const auto& c : casos) EXPECT_EQ(dataHoraLegivel(c.entrada), c.esperado) << c.entrada;
}

// Uses RegistroCentral directly, with no server. Each registrar call must accept its body before
// the page is built.
TEST(CentralLocal, PaginaComDatasLegiveisParaCelular) {
  RegistroCentral reg;
  ASSERT_TRUE(reg.registrar(TipoRecebido::Evento, "/api/eventos",
                            R"({"id":1,"codigo":2,"data_ocorrencia":"2024-05-17T14:03:09-03:00","descricao":"Falha <laço>"})"));
  ASSERT_TRUE(reg.registrar(TipoRecebido::Amostra, "/api/amostras",
                            R"({"id":1,"data_amostra":"2024-05-17T14:00:00-03:00","registros":[{"id_faixa":1,"categorias":[2]}]})"));
  std::string h = reg.paginaHTML();
  EXPECT_NE(h.find("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"), std::string::npos);
  // An event row holds the readable time, the code, then the escaped description.
  EXPECT_NE(h.find("<td class=\"hora\">17/05/2024 14:03:09</td><td>2</td><td>Falha &lt;laço&gt;</td>"), std::string::npos) << h;
  // A sample row shows its data_amostra time, then lane and total, here lane 1 with 2 vehicles.
  EXPECT_NE(h.find("<td class=\"hora\">17/05/2024 14:00:00</td><td>1: 2</td>"), std::string::npos) << h;
  // No raw ISO time with an offset may leak into the page.
  EXPECT_EQ(h.find("T14:03:09-03:00"), std::string::npos) << h;
}
