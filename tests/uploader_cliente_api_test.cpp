/*
 * Tests of the uploader's API client, in two parts. The first is how obterAPIURL chooses the base
 * address: the cdn_central of the networks row with the lowest id, then API_URL, then the default
 * or its override. The second is how postarAPI and postarBrutoAPI send a POST to that base plus a
 * path, and how they report HTTP and transport failures. Three local peers serve as the other end:
 * ParHttp records each request it receives, ParBruto keeps the raw bytes of a single request, and
 * ParMudo never answers. Each test gets a fresh fixture with the web tables created and the key
 * "chave-123".
 */
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/comando.h"
#include "tests/apoio/banco_teste.h"
#include "tests/apoio/par_http.h"
#include "tests/apoio/par_mudo.h"
#include "tests/apoio/porta.h"
#include "tests/apoio/processo.h"
#include "tests/uploader_apoio.h"
#include "uploader/cliente_api.h"
#include "uploader/contexto.h"

using namespace estacao;

namespace {

// Answers one request with "201 Created" and keeps its bytes exactly as they
// arrived (the HTTP server library drops headers whose value is empty).
class ParBruto {
 public:
  // The thread serves exactly one connection and reads until the blank line plus Content-Length
  // body bytes have arrived. For example, with headers ending at index 120 and "Content-Length:
  // 2", it stops once 120 + 4 + 2 = 126 bytes are in. A request without Content-Length stops at
  // the blank line.
  ParBruto() : mudo_() {
    thread_ = std::thread([this] {
      int c = ::accept(mudo_.fd(), nullptr, nullptr);
      // If accept fails, the thread ends without storing anything, so pedido() returns an empty
      // string.
      if (c < 0) return;
      std::string dados;
      char buf[4096];
      for (;;) {
        auto fim = dados.find("\r\n\r\n");
        if (fim != std::string::npos) {
          auto cl = dados.find("Content-Length: ");
          // 16 is the length of "Content-Length: ". stoul stops at the "\r" that follows the
          // digits.
          size_t tamanho = cl == std::string::npos ? 0 : std::stoul(dados.substr(cl + 16));
          if (dados.size() >= fim + 4 + tamanho) break;
        }
        ssize_t n = ::read(c, buf, sizeof buf);
        // A closed or failed read ends the loop and keeps whatever bytes had already arrived.
        if (n <= 0) break;
        dados.append(buf, static_cast<size_t>(n));
      }
      {  // kept before answering: the caller reads it as soon as the post returns
        std::lock_guard t(trava_);
        pedido_ = dados;
      }
      // Subtracting 1 from sizeof leaves out the array's terminating NUL, so only the HTTP text
      // goes on the wire.
      const char resposta[] = "HTTP/1.1 201 Created\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      (void)!::write(c, resposta, sizeof resposta - 1);
      ::close(c);
    });
  }
  // The listening socket is shut down before the join so that a thread still blocked in accept
  // returns, even when a test never connected.
  ~ParBruto() {
    ::shutdown(mudo_.fd(), SHUT_RDWR);
    thread_.join();
  }
  int porta() const { return mudo_.porta(); }
  // The lock is needed because the worker thread writes pedido_.
  std::string pedido() {
    std::lock_guard t(trava_);
    return pedido_;
  }

 private:
  ParMudo mudo_;
  std::thread thread_;
  std::mutex trava_;
  std::string pedido_;
};

class ClienteAPI : public ::testing::Test {
 protected:
  void SetUp() override {
    db.sql(sqlTabelasWeb());
    ctx = ContextoUploaderTeste(db.banco(), {.chaveAPI = "chave-123"});
  }
  // Restores the default request limit so the 300 ms limit set in ParQueNuncaRespondeEsgotaOLimite
  // does not carry into later tests.
  void TearDown() override {
    definirLimiteRequisicao(kLimiteRequisicao);
  }
  void central(const std::string& valor) {
    db.sql("DELETE FROM networks");
    db.sql("INSERT INTO networks (cdn_central) VALUES ('" + valor + "')");
  }
  std::string local(const std::string& caminho = "/api/telemetria") {
    return "127.0.0.1:" + std::to_string(par.porta()) + caminho;
  }

  ContextoUploaderTeste ctx;
  BancoTeste db;
  ParHttp par;
};

}  // namespace

TEST_F(ClienteAPI, EnderecoBase) {
  struct Caso {
    std::optional<std::string> cdn;  // nullopt: empty table
    const char* urlAPI;              // nullptr: unset
    std::string esperado;
  };
  const Caso casos[] = {
      {"10.0.0.5/api/telemetria", nullptr, "http://10.0.0.5/api/telemetria"},
      {"https://central.example.invalid/api", "10.0.0.9/x", "https://central.example.invalid/api"},
      {"http://10.0.0.5/api/", nullptr, "http://10.0.0.5/api/"},  // trailing slash kept
      {"httpcentral.invalid/api", nullptr, "httpcentral.invalid/api"},  // begins with "http"
      {"HTTP://10.0.0.5/api", nullptr, "http://HTTP://10.0.0.5/api"},  // the test is case-sensitive
      {"  10.0.0.5/api ", nullptr, "http://  10.0.0.5/api "},  // white space only decides blankness
      {"", "10.0.0.9:8000/api", "http://10.0.0.9:8000/api"},
      {"  \t ", "10.0.0.9:8000/api", "http://10.0.0.9:8000/api"},
      {"  \t ", "https://10.0.0.9/api", "https://10.0.0.9/api"},
      {std::nullopt, "10.0.0.9:8000/api", "http://10.0.0.9:8000/api"},
      {std::nullopt, nullptr, kURLAPIPadrao},
      {std::nullopt, "   ", kURLAPIPadrao},
      {"", "", kURLAPIPadrao},
  };
  // The table and API_URL are reset on every pass, so no case inherits the row or setting of the
  // one before it.
  for (const auto& c : casos) {
    db.sql("DELETE FROM networks");
    if (c.cdn) db.sql("INSERT INTO networks (cdn_central) VALUES ('" + *c.cdn + "')");
    ctx.mudar().urlAPI = c.urlAPI ? c.urlAPI : "";
    EXPECT_EQ(obterAPIURL(ctx), c.esperado) << "cdn_central=" << c.cdn.value_or("(no row)")
                                         << " API_URL=" << (c.urlAPI ? c.urlAPI : "(unset)");
  }
}

// Row 2 is chosen although it was inserted after row 5. When its cdn_central is NULL, the fallback
// is API_URL, not the next row, and a dropped table behaves the same way.
TEST_F(ClienteAPI, EnderecoBaseDaLinhaDeMenorIdENulaOuSemTabelaCaiNoPadrao) {
  db.sql("INSERT INTO networks (id, cdn_central) VALUES (5, 'segunda.invalid/api'), (2, 'primeira.invalid/api')");
  EXPECT_EQ(obterAPIURL(ctx), "http://primeira.invalid/api");

  ctx.mudar().urlAPI = "reserva.invalid/api";
  db.sql("ALTER TABLE networks MODIFY cdn_central VARCHAR(100) NULL");
  db.sql("UPDATE networks SET cdn_central = NULL WHERE id = 2");
  EXPECT_EQ(obterAPIURL(ctx), "http://reserva.invalid/api");  // the lowest row's NULL is not skipped over

  db.sql("DROP TABLE networks");
  EXPECT_EQ(obterAPIURL(ctx), "http://reserva.invalid/api");
  ctx.mudar().urlAPI.clear();
  EXPECT_EQ(obterAPIURL(ctx), kURLAPIPadrao);

  // API_URL_PADRAO replaces the built-in placeholder, and only that.
  ctx.mudar().urlAPIPadrao = "padrao.invalid/api";
  EXPECT_EQ(obterAPIURL(ctx), "http://padrao.invalid/api");
}

// Banco::preparar succeeds against the closed port. The failure appears only when obterAPIURL
// queries the database, and it is handled like an empty table.
TEST_F(ClienteAPI, BancoInalcancavelCaiNoApiUrl) {
  auto cfg = db.config();
  cfg.porta = std::to_string(portaFechada());
  auto inalcancavel = Banco::preparar(cfg);
  ASSERT_TRUE(inalcancavel);
  ctx = ContextoUploaderTeste(**inalcancavel);
  ctx.mudar().urlAPI = "10.0.0.9:8000/api";
  EXPECT_EQ(obterAPIURL(ctx), "http://10.0.0.9:8000/api");
  ctx.mudar().urlAPI.clear();
  EXPECT_EQ(obterAPIURL(ctx), kURLAPIPadrao);
}

// The body is compact JSON, so 0.0 is written as 0 and there are no spaces. The target is the base
// path joined to "/api/status".
TEST_F(ClienteAPI, PostJSONChegaAoParComCabecalhosECorpoCompacto) {
  central(local());
  Json status = Json::object();
  status["id"] = 7;
  status["bateria"] = 0.0;
  status["fonte"] = 0.0;
  ASSERT_TRUE(postarAPI(ctx, "/api/status", status));
  auto p = par.pedidos();
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].metodo, "POST");
  EXPECT_EQ(p[0].alvo, "/api/telemetria/api/status");
  EXPECT_EQ(p[0].corpo, R"({"id":7,"bateria":0,"fonte":0})");
  EXPECT_EQ(p[0].cabecalho("Content-Type"), "application/json");
  EXPECT_EQ(p[0].cabecalho("X-API-Key"), "chave-123");
  EXPECT_EQ(p[0].cabecalho("Content-Length"), std::to_string(p[0].corpo.size()));
}

// The context here has no API key. ParBruto is used because ParHttp could not show a header whose
// value is empty. The test expects "X-API-Key:" followed directly by the line end.
TEST_F(ClienteAPI, ChaveVaziaAindaVaiNoCabecalho) {
  ctx = ContextoUploaderTeste(db.banco());
  ParBruto bruto;
  central("127.0.0.1:" + std::to_string(bruto.porta()) + "/api");
  ASSERT_TRUE(postarBrutoAPI(ctx, "/api/status", "{}"));
  auto pedido = bruto.pedido();
  EXPECT_TRUE(pedido.starts_with("POST /api/api/status HTTP/1.1\r\n")) << pedido;
  EXPECT_NE(pedido.find("\r\nX-API-Key:\r\n"), std::string::npos) << pedido;
  EXPECT_NE(pedido.find("\r\nContent-Type: application/json\r\n"), std::string::npos) << pedido;
  EXPECT_TRUE(pedido.ends_with("\r\n\r\n{}")) << pedido;
}

// postarBrutoAPI sends the body as given, without parsing or re-encoding it, and labels it
// application/json.
TEST_F(ClienteAPI, PostBrutoEnviaOsBytesSemMudanca) {
  central(local("/api/telemetria/"));  // trailing slash: double slash before the path
  static const char bytes[] = "{\n  \"id\": 1,\n  \"x\": \"<&>\"\n}\0\xff";
  const std::string corpo(bytes, sizeof bytes - 1);  // a NUL and a byte that is not UTF-8 included
  ASSERT_TRUE(postarBrutoAPI(ctx, "/api/amostras", corpo));
  auto p = par.pedidos();
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].alvo, "/api/telemetria//api/amostras");
  EXPECT_EQ(p[0].corpo, corpo);
  EXPECT_EQ(p[0].cabecalho("Content-Type"), "application/json");
}

// Both the fallback to API_URL and the override of the built-in default must reach the same peer,
// each one under its own path prefix.
TEST_F(ClienteAPI, ApiUrlEPadraoSubstituivelLevamAoPar) {
  // No networks row: API_URL, then the built-in default's override.
  db.sql("DELETE FROM networks");
  ctx.mudar().urlAPI = local("/via-api-url");
  ASSERT_TRUE(postarBrutoAPI(ctx, "/api/status", "{}"));
  ctx.mudar().urlAPI.clear();
  ctx.mudar().urlAPIPadrao = local("/via-padrao");
  ASSERT_TRUE(postarBrutoAPI(ctx, "/api/status", "{}"));
  auto p = par.pedidos();
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0].alvo, "/via-api-url/api/status");
  EXPECT_EQ(p[1].alvo, "/via-padrao/api/status");
}

TEST_F(ClienteAPI, SoAceita200E201) {
  central(local());
  struct Caso {
    RespostaPar resposta;
    std::optional<std::string> erro;  // nullopt: success
  };
  const Caso casos[] = {
      {{200, "ok"}, std::nullopt},
      {{201, ""}, std::nullopt},
      {{202, "aceito para depois"}, "API retornou erro 202: aceito para depois"},
      {{204, ""}, "API retornou erro 204: "},
      {{500, "falha interna\n"}, "API retornou erro 500: falha interna\n"},
      {{401, "chave inv\xc3\xa1lida <x> & \"y\""}, "API retornou erro 401: chave inv\xc3\xa1lida <x> & \"y\""},
      {{302, "movido"}, "API retornou erro 302: movido"},  // redirects are not followed
  };
  // Each case sets the peer's answer before posting. A failure carries the text "API retornou erro
  // <status>: <body>" and an http-type error whose code is the status.
  for (const auto& c : casos) {
    par.responder([&](const Pedido&) { return c.resposta; });
    auto r = postarBrutoAPI(ctx, "/api/eventos", "{}");
    if (c.erro) {
      ASSERT_FALSE(r) << c.resposta.status;
      EXPECT_EQ(r.error().texto, *c.erro);
      EXPECT_TRUE(r.error().eh(TipoErro::http, c.resposta.status)) << r.error().codigo;
    } else {
      EXPECT_TRUE(r) << c.resposta.status << ": " << (r ? "" : r.error().texto);
    }
  }
  auto p = par.pedidos();
  ASSERT_EQ(p.size(), std::size(casos));  // one request per call, no redirect followed
  for (const auto& pedido : p) EXPECT_EQ(pedido.alvo, "/api/telemetria/api/eventos");
}

// Transport failures report the curl code, never the HTTP error text. The malformed address fails
// before any connection, so the peer receives nothing.
TEST_F(ClienteAPI, ErrosDeTransporte) {
  // Refused connection.
  central("127.0.0.1:" + std::to_string(portaFechada()) + "/api");
  auto recusado = postarBrutoAPI(ctx, "/api/status", "{}");
  ASSERT_FALSE(recusado);
  EXPECT_TRUE(recusado.error().eh(TipoErro::transporte, CURLE_COULDNT_CONNECT)) << recusado.error().texto;
  EXPECT_FALSE(recusado.error().texto.starts_with("API retornou erro"));

  // An address that is not a URL: no request made.
  central("http://[nao-e-url/api");
  auto invalido = postarBrutoAPI(ctx, "/api/status", "{}");
  ASSERT_FALSE(invalido);
  EXPECT_TRUE(invalido.error().eh(TipoErro::transporte, CURLE_URL_MALFORMAT)) << invalido.error().texto;
  EXPECT_TRUE(par.pedidos().empty());
}

// The peer never answers, so the shortened 300 ms limit expires and the call returns
// CURLE_OPERATION_TIMEDOUT rather than hanging.
TEST_F(ClienteAPI, ParQueNuncaRespondeEsgotaOLimite) {
  ParMudo mudo;
  central("127.0.0.1:" + std::to_string(mudo.porta()) + "/api");
  definirLimiteRequisicao(std::chrono::milliseconds(300));
  auto r = postarBrutoAPI(ctx, "/api/status", "{}");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().eh(TipoErro::transporte, CURLE_OPERATION_TIMEDOUT)) << r.error().texto;
}

TEST_F(ClienteAPI, HttpsVerificaOCertificadoDoServidor) {
  // A self-signed certificate is not trusted by the platform's store: the
  // post fails in the TLS handshake and the handler never runs.
  DiretorioTemporario dir;
  auto cert = (dir.caminho() / "cert.pem").string(), chave = (dir.caminho() / "chave.pem").string();
  auto gerado = executarComando("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                            "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1", "-keyout", chave, "-out",
                                            cert});
  ASSERT_TRUE(gerado && *gerado == 0) << "the openssl command is needed to make a test certificate";
  ParHttp seguro(std::make_unique<httplib::SSLServer>(cert.c_str(), chave.c_str()));
  central("https://127.0.0.1:" + std::to_string(seguro.porta()) + "/api");
  auto r = postarBrutoAPI(ctx, "/api/status", "{}");
  ASSERT_FALSE(r);
  // The failure is reported as CURLE_PEER_FAILED_VERIFICATION, and the empty request list shows
  // the handshake never completed.
  EXPECT_TRUE(r.error().eh(TipoErro::transporte, CURLE_PEER_FAILED_VERIFICATION)) << r.error().texto;
  EXPECT_TRUE(seguro.pedidos().empty());
}
