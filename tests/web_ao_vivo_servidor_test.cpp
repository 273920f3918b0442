// The live stream through the real `web` program: the session it needs, the
// bound on viewers, a stream that holds no handler thread, a stalled viewer
// cut off, and SIGTERM with viewers connected.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/apoio/banco_teste.h"
#include "tests/apoio/porta.h"
#include "tests/apoio/processo.h"
#include "tests/apoio/web_teste.h"

using namespace estacao;
using namespace std::chrono_literals;

namespace {

// One raw connection asking for the stream; what came back so far.
class Fluxo {
 public:
  Fluxo(int porta, const std::string& token, int bufferRecepcao = 0) {
    fd_ = conectarLocal(porta, bufferRecepcao);
    if (fd_ < 0) return;
    std::string pedido = "GET /api/aovivo/fluxo HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n";
    if (!token.empty()) pedido += "Cookie: iot_session=" + token + "\r\n";
    pedido += "\r\n";
    (void)!write(fd_, pedido.data(), pedido.size());
  }
  ~Fluxo() { fechar(); }
  Fluxo(const Fluxo&) = delete;
  Fluxo& operator=(const Fluxo&) = delete;

  void fechar() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  // Reads what is there (waiting up to 100 ms); false once the server has
  // closed the connection (or cut it).
  bool ler() {
    if (fd_ < 0 || fim_) return false;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) return true;
    char buf[16384];
    ssize_t n = read(fd_, buf, sizeof buf);
    if (n <= 0) {
      fim_ = true;
      return false;
    }
    texto.append(buf, static_cast<size_t>(n));
    return true;
  }
  bool esperar(const std::string& trecho, std::chrono::milliseconds limite = 20s) {
    return esperarAte([&] {
      ler();
      return texto.find(trecho) != std::string::npos;
    }, limite);
  }
  bool esperarFim(std::chrono::milliseconds limite = 20s) {
    return esperarAte([&] {
      while (ler()) {
      }
      return fim_;
    }, limite);
  }
  std::string status() const { return texto.substr(0, texto.find("\r\n")); }

  std::string texto;

 private:
  int fd_ = -1;
  bool fim_ = false;
};

TEST(AoVivoServidor, SoComSessaoEAteOFimDaSessao) {
  BancoTeste b;
  WebTeste web(b);
  ASSERT_TRUE(web.iniciado()) << web.processo().saidaErro();
  for (const std::string token : {"", "0000000000000000000000000000000000000000000000000000000000000000"}) {
    Fluxo f(web.porta(), token);
    ASSERT_TRUE(f.esperar("\r\n\r\n")) << f.texto;
    EXPECT_EQ(f.status(), "HTTP/1.1 303 See Other") << f.texto;
    EXPECT_NE(f.texto.find("Location: /\r\n"), std::string::npos) << f.texto;
    EXPECT_EQ(f.texto.find("event:"), std::string::npos) << f.texto;
  }
  const std::string token = web.entrar();
  ASSERT_FALSE(token.empty());
  Fluxo f(web.porta(), token);
  ASSERT_TRUE(f.esperar("event: faixas")) << f.texto;
  EXPECT_EQ(f.status(), "HTTP/1.1 200 OK");
  EXPECT_NE(f.texto.find("Content-Type: text/event-stream; charset=utf-8\r\n"), std::string::npos) << f.texto;
  b.sql("INSERT INTO leituras_trafego (id_mensagem, numero_faixa, tempo_velocidade_ms, quantidade_eixos, tempo_ocupacao_ms) "
        "VALUES (4242, 5, 200, 2, 250)");
  ASSERT_TRUE(f.esperar("\"mensagem\":4242")) << f.texto;
  EXPECT_NE(f.texto.find("\"velocidade_kmh\":72"), std::string::npos) << f.texto;
  // Logging out ends the session, and with it the stream.
  auto c = web.cliente();
  auto r = c->Get("/logout", WebTeste::comSessao(token));
  ASSERT_TRUE(r);
  EXPECT_TRUE(f.esperarFim()) << "the stream outlived its session";
}

TEST(AoVivoServidor, LimiteDeEspectadoresSemPrenderOsTrabalhadores) {
  BancoTeste b;
  // Far more viewers than the threads of the stream's queue (2), and more
  // than the general queue's (8) besides; within the 16 connections one
  // address may hold.
  WebTeste web(b, {{"WEB_AO_VIVO_ESPECTADORES", "12"}});
  ASSERT_TRUE(web.iniciado()) << web.processo().saidaErro();
  const std::string token = web.entrar();
  ASSERT_FALSE(token.empty());
  std::vector<std::unique_ptr<Fluxo>> fluxos;
  for (int i = 0; i < 12; ++i) {
    fluxos.push_back(std::make_unique<Fluxo>(web.porta(), token));
    ASSERT_TRUE(fluxos.back()->esperar(": ao vivo")) << i << " " << fluxos.back()->texto;
  }
  Fluxo demais(web.porta(), token);
  ASSERT_TRUE(demais.esperar("\r\n\r\n")) << demais.texto;
  EXPECT_EQ(demais.status(), "HTTP/1.1 503 Service Unavailable") << demais.texto;
  EXPECT_NE(demais.texto.find("Retry-After: 10\r\n"), std::string::npos) << demais.texto;
  EXPECT_NE(demais.texto.find("Limite de espectadores ao vivo atingido"), std::string::npos) << demais.texto;
  demais.fechar();

  // The streams hold no thread: pages and APIs still answer beside them.
  auto c = web.cliente();
  for (const char* caminho : {"/dashboard", "/api/metrics/passagem", "/aovivo"}) {
    auto r = c->Get(caminho, WebTeste::comSessao(token));
    ASSERT_TRUE(r) << caminho;
    EXPECT_EQ(r->status, 200) << caminho;
  }
  // Every viewer keeps getting the diagnostics once a second.
  for (auto& f : fluxos) {
    f->texto.clear();
    EXPECT_TRUE(f->esperar("event: faixas"));
  }
  // A viewer that leaves frees its place.
  fluxos.front()->fechar();
  EXPECT_TRUE(esperarAte([&] {
    Fluxo outro(web.porta(), token);
    return outro.esperar("\r\n\r\n", 5s) && outro.status() == "HTTP/1.1 200 OK";
  }, 30s));
}

TEST(AoVivoServidor, EspectadorQueNaoLeECortado) {
  BancoTeste b;
  WebTeste web(b, {{"WEB_AO_VIVO_ESPECTADORES", "1"}});
  ASSERT_TRUE(web.iniciado()) << web.processo().saidaErro();
  const std::string token = web.entrar();
  ASSERT_FALSE(token.empty());
  // A client with a small window that reads its head and then nothing more.
  Fluxo parado(web.porta(), token, 2048);
  ASSERT_TRUE(parado.esperar(": ao vivo")) << parado.texto;
  // A busy road's passages, a few hundred at a time, until the site gives up on it.
  std::string lote = "INSERT INTO leituras_trafego (id_mensagem, numero_faixa, tempo_velocidade_ms, quantidade_eixos, "
                     "tempo_ocupacao_ms) VALUES ";
  for (int i = 0; i < 300; ++i) lote += (i ? ", (" : "(") + std::to_string(i) + ", " + std::to_string(1 + i % 8) + ", 150, 2, 300)";
  bool descartado = esperarAte([&] {
    b.sql(lote);
    return web.processo().saidaErro().find("[AO VIVO] Espectador descartado") != std::string::npos;
  }, 120s);
  ASSERT_TRUE(descartado) << web.processo().saidaErro().substr(0, 2000);
  // Its connection is cut (what the kernel held still drains first), and
  // its place goes to someone else.
  EXPECT_TRUE(parado.esperarFim(60s));
  Fluxo outro(web.porta(), token);
  ASSERT_TRUE(outro.esperar("\r\n\r\n")) << outro.texto;
  EXPECT_EQ(outro.status(), "HTTP/1.1 200 OK") << outro.texto;
}

TEST(AoVivoServidor, SIGTERMComEspectadoresParaOPrograma) {
  BancoTeste b;
  WebTeste web(b);
  ASSERT_TRUE(web.iniciado()) << web.processo().saidaErro();
  const std::string token = web.entrar();
  ASSERT_FALSE(token.empty());
  std::vector<std::unique_ptr<Fluxo>> fluxos;
  for (int i = 0; i < 3; ++i) {
    fluxos.push_back(std::make_unique<Fluxo>(web.porta(), token));
    ASSERT_TRUE(fluxos.back()->esperar("event: faixas")) << fluxos.back()->texto;
  }
  ASSERT_EQ(kill(web.processo().pid(), SIGTERM), 0);
  auto status = web.processo().esperarFim(15s);
  ASSERT_TRUE(status.has_value()) << "web still running 15 s after SIGTERM";
  EXPECT_EQ(*status, 128 + SIGTERM);
  for (auto& f : fluxos) EXPECT_TRUE(f->esperarFim(5s));
}

}  // namespace
