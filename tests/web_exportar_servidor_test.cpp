// The per-passage export through the real `web` program: the produced body
// goes out chunked, complete, while clients that stop reading or hang up in
// the middle cost the server nothing lasting.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/apoio/porta.h"
#include "tests/web_api_apoio.h"

using namespace estacao;

namespace {

void muitasPassagens(BancoTeste& b, int n) {
  b.sql("INSERT INTO leituras_trafego (id_mensagem, numero_faixa, tempo_velocidade_ms, quantidade_eixos, "
        "tempo_ocupacao_ms, data_hora_registro) SELECT seq % 65536, 1 + seq % 8, 100 + seq % 300, 2, 200 + seq % 500, "
        "TIMESTAMP('2024-05-17 00:00:00') + INTERVAL (seq % 86400) SECOND FROM seq_0_to_" + std::to_string(n - 1));
}

long long linhas(const std::string& s) { return std::count(s.begin(), s.end(), '\n'); }

// Sends a GET with the session and reads at most `ler` bytes, then closes.
std::string lerInicioEFechar(int porta, const std::string& alvo, const std::string& token, size_t ler) {
  int s = conectarLocal(porta);
  if (s < 0) return "";
  std::string pedido = "GET " + alvo + " HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: iot_session=" + token + "\r\n\r\n";
  if (send(s, pedido.data(), pedido.size(), MSG_NOSIGNAL) < 0) {
    close(s);
    return "";
  }
  std::string lido;
  char buf[4096];
  while (lido.size() < ler) {
    ssize_t n = recv(s, buf, sizeof buf, 0);
    if (n <= 0) break;
    lido.append(buf, static_cast<size_t>(n));
  }
  close(s);
  return lido;
}

const std::string kDia = "/api/passagens/csv?inicio=2024-05-17T00:00&fim=2024-05-17T23:59";

}  // namespace

TEST(ExportarServidor, CorpoProduzidoSaiEmPedacosEInteiro) {
  SiteTeste site;
  ASSERT_TRUE(site.pronto());
  const int n = 30000;
  muitasPassagens(site.banco, n);
  auto r = site.get(kDia);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  EXPECT_EQ(r->get_header_value("Transfer-Encoding"), "chunked");
  EXPECT_FALSE(r->has_header("Content-Length"));
  EXPECT_EQ(r->get_header_value("X-Total-Linhas"), std::to_string(n));
  EXPECT_EQ(linhas(r->body), n + 1);
  EXPECT_EQ(r->body.substr(0, 3), "id,");
  EXPECT_EQ(r->body.substr(r->body.size() - 2), "\r\n");
}

// Clients that hang up after the first bytes, several at once and again and
// again: the server goes on serving complete exports afterwards.
TEST(ExportarServidor, ClientesQueDesligamNoMeioNaoAtrapalham) {
  SiteTeste site;
  ASSERT_TRUE(site.pronto());
  const int n = 20000;
  muitasPassagens(site.banco, n);
  for (int i = 0; i < 12; ++i) {
    // A session runs two exports at a time; one whose client hung up gives its
    // place back once the server sees it gone, so a 429 may come meanwhile.
    std::string inicio;
    for (int tentativa = 0; tentativa < 200; ++tentativa) {
      inicio = lerInicioEFechar(site.web->porta(), kDia, site.token, 2000);
      if (inicio.find(" 429 ") == std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_NE(inicio.find("200 OK"), std::string::npos) << inicio.substr(0, 200);
  }
  // The last of them may still hold its place for a moment, as above.
  httplib::Result r = site.get(kDia);
  for (int tentativa = 0; r && r->status == 429 && tentativa < 1200; ++tentativa) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    r = site.get(kDia);
  }
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200);
  EXPECT_EQ(linhas(r->body), n + 1);
  auto outra = site.get("/api/metrics/device");
  ASSERT_TRUE(outra);
  EXPECT_EQ(outra->status, 200);
}
