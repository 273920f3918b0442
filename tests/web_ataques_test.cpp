// The real `web` program against hostile clients: huge bodies and heads,
// slow and idle senders, many byte ranges and many connections. Each attack
// runs beside a normal client, which must still be answered.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/apoio/web_teste.h"

using namespace estacao;

namespace {

using namespace std::chrono_literals;

// One raw TCP connection to the site from a chosen loopback address, written
// and read as a stranger would: no framing help.
class Conexao {
 public:
  Conexao(int porta, const char* origem = "127.0.0.1") {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in o{};
    o.sin_family = AF_INET;
    inet_pton(AF_INET, origem, &o.sin_addr);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&o), sizeof o) != 0) return;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(porta));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    conectada_ = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~Conexao() { fechar(); }
  Conexao(const Conexao&) = delete;
  Conexao(Conexao&& o) noexcept : fd_(std::exchange(o.fd_, -1)), conectada_(o.conectada_), recebido_(std::move(o.recebido_)) {}

  bool conectada() const { return conectada_; }
  void fechar() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

  // Writes all of `dados` unless the server stops reading or hangs up first;
  // returns the bytes written. Waits at most `limite` for room to write.
  size_t enviar(std::string_view dados, std::chrono::milliseconds limite = 5s) {
    size_t enviado = 0;
    auto fim = std::chrono::steady_clock::now() + limite;
    while (enviado < dados.size() && std::chrono::steady_clock::now() < fim) {
      pollfd p{fd_, POLLOUT, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      if (p.revents & (POLLERR | POLLHUP)) break;
      ssize_t n = send(fd_, dados.data() + enviado, dados.size() - enviado, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0) {
        if (errno == EAGAIN || errno == EINTR) continue;
        break;
      }
      enviado += static_cast<size_t>(n);
    }
    return enviado;
  }

  // Reads until the head and the Content-Length body are in, the server
  // closes, or `limite` passes. Returns what arrived.
  std::string receber(std::chrono::milliseconds limite = 10s) {
    auto fim = std::chrono::steady_clock::now() + limite;
    char buf[65536];
    while (!completa() && std::chrono::steady_clock::now() < fim) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) {
        fechadaPeloServidor_ = true;
        break;
      }
      recebido_.append(buf, static_cast<size_t>(n));
    }
    return recebido_;
  }

  // True once the server has closed (reads end or fail), polled up to `limite`.
  bool esperarFechamento(std::chrono::milliseconds limite) {
    auto fim = std::chrono::steady_clock::now() + limite;
    char buf[4096];
    while (!fechadaPeloServidor_ && std::chrono::steady_clock::now() < fim) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) fechadaPeloServidor_ = true;
      else recebido_.append(buf, static_cast<size_t>(n));
    }
    return fechadaPeloServidor_;
  }

 private:
  bool completa() const {
    size_t cabeca = recebido_.find("\r\n\r\n");
    if (cabeca == std::string::npos) return false;
    size_t cl = recebido_.find("Content-Length: ");
    if (cl == std::string::npos || cl > cabeca) return true;
    return recebido_.size() >= cabeca + 4 + std::stoul(recebido_.substr(cl + 16));
  }

  int fd_ = -1;
  bool conectada_ = false;
  bool fechadaPeloServidor_ = false;
  std::string recebido_;
};

int statusDe(const std::string& resposta) {
  return resposta.rfind("HTTP/1.", 0) == 0 && resposta.size() > 12 ? std::atoi(resposta.substr(9, 3).c_str()) : -1;
}

std::string corpoDe(const std::string& resposta) {
  size_t p = resposta.find("\r\n\r\n");
  return p == std::string::npos ? "" : resposta.substr(p + 4);
}

std::string cabecalhoDe(const std::string& resposta, const std::string& nome) {
  std::string cabeca = resposta.substr(0, resposta.find("\r\n\r\n"));
  size_t p = cabeca.find("\r\n" + nome + ": ");
  if (p == std::string::npos) return "";
  p += nome.size() + 4;
  return cabeca.substr(p, cabeca.find("\r\n", p) - p);
}

// Every byte but letters and digits percent-encoded, as a form sends them.
std::string codificarFormulario(const std::string& texto) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string saida;
  for (unsigned char c : texto) {
    if (std::isalnum(c)) {
      saida += static_cast<char>(c);
    } else {
      saida += '%';
      saida += hex[c >> 4];
      saida += hex[c & 0x0f];
    }
  }
  return saida;
}

// A login from `origem`; the reply's Location ("/?erro=1", "/?pausa=N", "/dashboard").
std::string tentarEntrar(int porta, const std::string& origem, const std::string& usuario, const std::string& senha) {
  Conexao c(porta, origem.c_str());
  std::string corpo = "username=" + codificarFormulario(usuario) + "&password=" + codificarFormulario(senha);
  c.enviar("POST /login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
           "Content-Length: " + std::to_string(corpo.size()) + "\r\nConnection: close\r\n\r\n" + corpo);
  return cabecalhoDe(c.receber(), "Location");
}

// A chunked body that arrived whole: its last chunk came.
bool corpoEmBlocosCompleto(const std::string& resposta) {
  return resposta.size() >= 5 && resposta.compare(resposta.size() - 5, 5, "0\r\n\r\n") == 0;
}

// Sessions on this test's own database only: other tests share the server.
constexpr const char* kTravaSleep = "SELECT SLEEP(60)%";

class Ataques : public ::testing::Test {
 protected:
  BancoTeste banco;
  std::unique_ptr<WebTeste> web;
  std::string token;

  void iniciar(std::map<std::string, std::string> ambiente = {}) {
    web = std::make_unique<WebTeste>(banco, std::move(ambiente));
    ASSERT_TRUE(web->iniciado()) << web->processo().saidaErro();
    token = web->entrar();
    ASSERT_FALSE(token.empty());
  }

  // The normal client: the dashboard with a session, on a fresh connection.
  int painel() const {
    auto r = web->cliente()->Get("/dashboard", WebTeste::comSessao(token));
    return r ? r->status : -1;
  }

  // Another database session write-locks `tabela` while it sleeps; the lock
  // goes with destravar() (or when the test ends).
  void travar(const std::string& tabela) {
    const auto& cfg = banco.config();
    trava_ = std::make_unique<ProcessoTeste>(
        "/usr/bin/mariadb",
        std::vector<std::string>{"--no-defaults", "--protocol=tcp", "-h" + cfg.host, "-P" + cfg.porta,
                                 "-u" + cfg.usuario, "-p" + cfg.senha, cfg.nome, "-e",
                                 "LOCK TABLES " + tabela + " WRITE; SELECT SLEEP(60)"},
        dirTrava_.caminho(), std::map<std::string, std::string>{});
    ASSERT_TRUE(esperarAte([&] { return banco.valor(contarNaBase(kTravaSleep)) == "1"; })) << trava_->saidaErro();
  }
  void destravar() {
    banco.sql("KILL " + banco.valor("SELECT ID FROM information_schema.PROCESSLIST WHERE INFO LIKE '" +
                                    std::string(kTravaSleep) + "' AND DB = DATABASE()"));
  }
  // How many statements of this test's database, other than this one, start like `padrao` (a LIKE pattern).
  static std::string contarNaBase(const std::string& padrao) {
    return "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO LIKE '" + padrao +
           "' AND ID <> CONNECTION_ID() AND DB = DATABASE()";
  }

  DiretorioTemporario dirTrava_;
  std::unique_ptr<ProcessoTeste> trava_;
};

}  // namespace

TEST_F(Ataques, CorpoEnormeRespondidoAntesDeSerLido) {
  iniciar();
  struct Caso {
    const char* caminho;
    bool comSessao;
    int status;
  };
  const Caso casos[] = {
      {"/api/sistema", false, 303},  // the gate refuses before any body
      {"/api/rede", false, 303},
      {"/login", false, 413},
      {"/xyz", false, 413},          // an unknown path buffers nothing either
      {"/static/css/estacao.css", false, 413},
      {"/api/sistema", true, 413},
      {"/api/config", true, 413},
  };
  const size_t declarado = size_t{256} << 20;
  const std::string pedaco(64 * 1024, 'x');
  for (const auto& c : casos) {
    Conexao con(web->porta());
    ASSERT_TRUE(con.conectada());
    std::string cabeca = std::string("POST ") + c.caminho + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                         "Content-Type: application/json\r\nContent-Length: " + std::to_string(declarado) + "\r\n" +
                         (c.comSessao ? "Cookie: iot_session=" + token + "\r\n" : "") + "\r\n";
    ASSERT_EQ(con.enviar(cabeca), cabeca.size());
    con.enviar(pedaco, 2s);  // one piece of the 256 MB; the rest is never sent
    std::string r = con.receber();
    EXPECT_EQ(statusDe(r), c.status) << c.caminho << (c.comSessao ? " with a session" : "") << ": " << r.substr(0, 200);
  }
  EXPECT_EQ(painel(), 200);
}

TEST_F(Ataques, RespostaAntesDoCorpoFechaAConexao) {
  iniciar();
  // The body left unread must never be taken for a next request: here it
  // holds one, which would log in or answer a second time.
  const std::string escondido = "GET /static/css/estacao.css HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  struct Caso {
    const char* caminho;
    std::string comprimento;
    int status;
  };
  const Caso casos[] = {
      {"/api/sistema", std::to_string(escondido.size()), 303},  // refused by the gate
      {"/login", std::to_string(1 << 20), 413},                 // declared too big
  };
  for (const auto& c : casos) {
    Conexao con(web->porta());
    con.enviar(std::string("POST ") + c.caminho + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + c.comprimento +
               "\r\n\r\n" + escondido);
    std::string r = con.receber();
    EXPECT_EQ(statusDe(r), c.status) << c.caminho;
    EXPECT_TRUE(con.esperarFechamento(10s)) << c.caminho;
    EXPECT_EQ(con.receber(0ms).find("HTTP/1.1 200"), std::string::npos) << c.caminho << ": the body was read as a request";
  }
}

TEST_F(Ataques, CorpoEmPedacosAlemDoLimite) {
  iniciar({{"WEB_LIMITE_CORPO", "4096"}});
  auto pedacos = [](size_t total) {
    std::string s;
    for (size_t n = 0; n < total; n += 1024) s += "400\r\n" + std::string(1024, 'a') + "\r\n";
    return s;
  };
  const std::string cabeca = "POST /login HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n"
                             "Content-Type: application/x-www-form-urlencoded\r\n\r\n";
  {  // over the limit, then ended: 413 once the body is over
    Conexao con(web->porta());
    con.enviar(cabeca + pedacos(8192) + "0\r\n\r\n");
    std::string r = con.receber();
    EXPECT_EQ(statusDe(r), 413) << r.substr(0, 200);
  }
  {  // a body that never ends: the server stops reading it and hangs up
    Conexao con(web->porta());
    con.enviar(cabeca);
    const std::string mega = pedacos(1 << 20);
    size_t enviado = 0;
    for (int i = 0; i < 64; ++i) {  // at most 64 MB
      size_t n = con.enviar(mega, 2s);
      enviado += n;
      if (n < mega.size()) break;
    }
    EXPECT_LT(enviado, size_t{64} << 20) << "the server read a 64 MB body under a 4 KB limit";
    EXPECT_TRUE(con.esperarFechamento(10s));
  }
  {  // within the limit: the login runs (a wrong password: back to the form)
    Conexao con(web->porta());
    std::string corpo = "username=admin&password=errada&x=" + std::string(3000, 'y');
    con.enviar("POST /login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
               "Content-Length: " + std::to_string(corpo.size()) + "\r\n\r\n" + corpo);
    std::string r = con.receber();
    EXPECT_EQ(statusDe(r), 303) << r.substr(0, 200);
    EXPECT_EQ(cabecalhoDe(r, "Location"), "/?erro=1");
  }
  EXPECT_EQ(painel(), 200);
}

TEST_F(Ataques, CabecaGrandeDa431EOServidorSegue) {
  iniciar();
  struct Caso {
    const char* nome;
    size_t cabecalhos;
    size_t tamanho;  // of each header's value
    int status;
  };
  const Caso casos[] = {
      {"one 12 KB header", 1, 12 * 1024, 200},
      {"one 20 KB header", 1, 20 * 1024, 431},
      {"a flood of 20 000 headers of 8 KB", 20000, 8 * 1024, 431},
      {"4 000 small headers", 4000, 8, 431},
  };
  for (const auto& c : casos) {
    Conexao con(web->porta());
    ASSERT_TRUE(con.conectada());
    con.enviar("GET /static/css/estacao.css HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    const std::string linha = "X-A: " + std::string(c.tamanho, 'a') + "\r\n";
    size_t enviadas = 0;
    for (; enviadas < c.cabecalhos; ++enviadas) {
      if (con.enviar(linha, 2s) < linha.size()) break;
    }
    if (enviadas == c.cabecalhos) con.enviar("\r\n");
    std::string r = con.receber();
    EXPECT_EQ(statusDe(r), c.status) << c.nome << ": " << r.substr(0, 200);
    if (c.status == 431) {
      EXPECT_LT(enviadas * linha.size(), size_t{4} << 20) << c.nome << ": the server went on reading";
    }
  }
  EXPECT_EQ(painel(), 200);
}

TEST_F(Ataques, ClientesLentosNaoSeguramONormal) {
  iniciar();
  // 40 clients that trickle one header line a second, from three addresses
  // (each within the per-address limit), for a few seconds.
  std::vector<Conexao> lentos;
  const char* origens[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4"};
  for (int i = 0; i < 40; ++i) {
    lentos.emplace_back(web->porta(), origens[i % 3]);
    ASSERT_TRUE(lentos.back().conectada());
    lentos.back().enviar("GET /dashboard HTTP/1.1\r\nHost: 127.0.0.1\r\n");
  }
  std::atomic<bool> parar{false};
  std::thread gotejar([&] {
    for (int s = 0; s < 6 && !parar; ++s) {
      for (auto& c : lentos) c.enviar("X-Lento: " + std::to_string(s) + "\r\n", 100ms);
      std::this_thread::sleep_for(1s);
    }
  });
  int atendidos = 0;
  for (int i = 0; i < 10; ++i) atendidos += painel() == 200;
  parar = true;
  gotejar.join();
  EXPECT_EQ(atendidos, 10);
}

TEST_F(Ataques, ConexaoCaladaEFechada) {
  iniciar({{"WEB_TEMPO_OCIOSO", "1"}});
  Conexao calada(web->porta());
  ASSERT_TRUE(calada.conectada());
  Conexao meiaLinha(web->porta());
  meiaLinha.enviar("GET /dash");
  EXPECT_TRUE(calada.esperarFechamento(15s));
  EXPECT_TRUE(meiaLinha.esperarFechamento(15s));
  EXPECT_EQ(statusDe(meiaLinha.receber(0ms)), -1) << "no reply to half a request";
  EXPECT_EQ(painel(), 200);
}

TEST_F(Ataques, NoMaximoUmIntervaloDeBytes) {
  iniciar();
  const std::string arquivo = lerArquivo(caminhoFonte("static/css/estacao.css"));
  ASSERT_GT(arquivo.size(), 100u);
  const std::string n = std::to_string(arquivo.size());
  std::string muitos = "bytes=0-";
  for (int i = 0; i < 2042; ++i) muitos += ",0-";
  struct Caso {
    std::string range;
    int status;
    std::string corpo;
    std::string contentRange;
  };
  const Caso casos[] = {
      {"bytes=0-9", 206, arquivo.substr(0, 10), "bytes 0-9/" + n},
      {"bytes=10-", 206, arquivo.substr(10), "bytes 10-" + std::to_string(arquivo.size() - 1) + "/" + n},
      {"bytes=-5", 206, arquivo.substr(arquivo.size() - 5), "bytes " + std::to_string(arquivo.size() - 5) + "-" +
                                                                std::to_string(arquivo.size() - 1) + "/" + n},
      {"bytes=0-99999999", 206, arquivo, "bytes 0-" + std::to_string(arquivo.size() - 1) + "/" + n},
      {muitos, 200, arquivo, ""},
      {"bytes=0-4,2-8", 200, arquivo, ""},  // overlapping
      {"bytes=0-4,10-14", 200, arquivo, ""},
      {"bytes=" + n + "-", 416, "", "bytes */" + n},
      {"bytes=9-3", 200, arquivo, ""},
      {"linhas=0-9", 200, arquivo, ""},
  };
  for (const auto& c : casos) {
    Conexao con(web->porta());
    con.enviar("GET /static/css/estacao.css HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: " + c.range +
               "\r\nConnection: close\r\n\r\n");
    std::string r = con.receber();
    std::string rotulo = c.range.substr(0, 40);
    EXPECT_EQ(statusDe(r), c.status) << rotulo;
    EXPECT_EQ(corpoDe(r), c.corpo) << rotulo;
    EXPECT_EQ(cabecalhoDe(r, "Content-Range"), c.contentRange) << rotulo;
  }
}

TEST_F(Ataques, LimiteDeConexoesPorEnderecoEEmTotal) {
  iniciar({{"WEB_CONEXOES_POR_ENDERECO", "4"}, {"WEB_CONEXOES", "7"}});
  auto pedir = [&](Conexao& c) {
    c.enviar("GET /static/css/estacao.css HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    return statusDe(c.receber());
  };
  // Four held connections from 127.0.0.2 (each answered once, then kept open).
  std::vector<Conexao> presas;
  for (int i = 0; i < 4; ++i) {
    presas.emplace_back(web->porta(), "127.0.0.2");
    ASSERT_EQ(pedir(presas.back()), 200);
  }
  {  // a fifth from the same address is refused: closed without a reply
    Conexao quinta(web->porta(), "127.0.0.2");
    EXPECT_EQ(pedir(quinta), -1);
  }
  // Another address still gets in, up to the total of seven.
  std::vector<Conexao> outras;
  for (int i = 0; i < 3; ++i) {
    outras.emplace_back(web->porta(), "127.0.0.3");
    EXPECT_EQ(pedir(outras.back()), 200) << i;
  }
  {  // Beyond the total a newcomer is still served: the connection that has
     // gone longest without completing a request (the first held one) makes room.
    Conexao oitava(web->porta(), "127.0.0.4");
    EXPECT_EQ(pedir(oitava), 200) << "beyond the total";
    EXPECT_TRUE(presas.front().esperarFechamento(10s)) << "the oldest idle connection was closed";
    for (size_t i = 1; i < presas.size(); ++i) EXPECT_FALSE(presas[i].esperarFechamento(0ms)) << i;
    for (auto& c : outras) EXPECT_FALSE(c.esperarFechamento(0ms));
  }
  // Once one is closed, a new one from the full address is served again.
  presas.pop_back();
  bool atendida = false;
  for (int i = 0; i < 50 && !atendida; ++i) {
    Conexao nova(web->porta(), "127.0.0.2");
    atendida = pedir(nova) == 200;
    if (!atendida) std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(atendida);
}

TEST_F(Ataques, HandlerParadoNaoSeguraOsOutros) {
  // The listings must wait in the database for as long as the lock holds:
  // the site's own time-out is set far off.
  iniciar({{"WEB_DB_TIMEOUT", "600"}});
  // Another database session locks the lanes table, so every lane listing
  // waits inside its handler until that session ends.
  const auto& cfg = banco.config();
  DiretorioTemporario dir;
  auto trava = std::make_unique<ProcessoTeste>(
      "/usr/bin/mariadb",
      std::vector<std::string>{"--no-defaults", "--protocol=tcp", "-h" + cfg.host, "-P" + cfg.porta, "-u" + cfg.usuario,
                               "-p" + cfg.senha, cfg.nome, "-e",
                               "LOCK TABLES faixas_configuracao WRITE; SELECT SLEEP(60)"},
      dir.caminho(), std::map<std::string, std::string>{});
  // Sessions on this test's own database only: other tests share the server.
  const std::string travada =
      "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO LIKE 'SELECT SLEEP(60)%' AND DB = DATABASE()";
  ASSERT_TRUE(esperarAte([&] { return banco.valor(travada) == "1"; })) << trava->saidaErro();

  std::vector<Conexao> paradas;
  for (int i = 0; i < 4; ++i) {
    paradas.emplace_back(web->porta());
    paradas.back().enviar("GET /api/faixas/listar HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: iot_session=" + token +
                          "\r\n\r\n");
  }
  const std::string esperando =
      "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO LIKE 'SELECT%faixas_configuracao%' "
      "AND ID <> CONNECTION_ID() AND DB = DATABASE()";
  ASSERT_TRUE(esperarAte([&] { return banco.valor(esperando) == "4"; })) << "the four listings reach the database";

  // Pages, files and the login page are answered while those four wait.
  EXPECT_EQ(painel(), 200);
  for (const char* caminho : {"/static/css/estacao.css", "/"}) {
    auto r = web->cliente()->Get(caminho);
    ASSERT_TRUE(r) << caminho;
    EXPECT_EQ(r->status, 200) << caminho;
  }
  for (auto& c : paradas) EXPECT_EQ(c.receber(0ms), "") << "a listing answered while the table was locked";

  // The locking session ends, the lock with it.
  banco.sql("KILL " + banco.valor("SELECT ID FROM information_schema.PROCESSLIST WHERE INFO LIKE 'SELECT SLEEP(60)%' "
                                  "AND DB = DATABASE()"));
  for (auto& c : paradas) EXPECT_EQ(statusDe(c.receber(20s)), 200);
}

TEST_F(Ataques, VariantesDoNomeNaoGanhamTentativasNemPassamPelaPausa) {
  iniciar();
  // Names the database takes for "admin" (utf8mb4_general_ci), each guess from
  // an address of its own so that only the account's count can hold them.
  const std::vector<std::string> variantes = {"ädmïn", "ADMİN", "àdmin", "Admin", "ÂDMÎN  ",
                                              "ádmín", "admın", "ÅDMÏÑ", "ADMIN"};
  int proximoEndereco = 10;
  auto novoEndereco = [&] { return "127.0.0." + std::to_string(proximoEndereco++); };

  // Wrong passwords with one variant after another: they share one count, so
  // after the fifth the account pauses, and the pauses double. Each pause met
  // is waited out, until nine guesses have been checked (a 16 s pause).
  int conferidas = 0;
  for (size_t i = 0; conferidas < 9 && i < 60; ++i) {
    std::string destino = tentarEntrar(web->porta(), novoEndereco(), variantes[i % variantes.size()], "errada1");
    if (destino == "/?erro=1") {
      ++conferidas;
      continue;
    }
    ASSERT_TRUE(destino.starts_with("/?pausa=")) << destino;
    std::this_thread::sleep_for(std::chrono::seconds(std::stoi(destino.substr(8))));
  }
  ASSERT_EQ(conferidas, 9);
  EXPECT_NE(web->processo().saidaErro().find("tentativas pausadas por 16 s"), std::string::npos)
      << "the ninth failure of the account starts a 16 s pause";

  // While the account is paused, the right password gets no further under any
  // spelling, from any new address.
  for (const auto& v : variantes) {
    std::string destino = tentarEntrar(web->porta(), novoEndereco(), v, kSenhaAdminTeste);
    EXPECT_TRUE(destino.starts_with("/?pausa=")) << "\"" << v << "\" with the right password: " << destino;
  }
  EXPECT_TRUE(tentarEntrar(web->porta(), novoEndereco(), "admin", kSenhaAdminTeste).starts_with("/?pausa="));
  EXPECT_EQ(painel(), 200) << "the operator's own session is untouched";

  // A name without a row counts as the database folds it too: its variants
  // reach a pause together.
  const std::vector<std::string> semConta = {"nãoexiste", "NAOEXISTE", "NãoExiste", "naoexiste  ", "NÄOËXISTE",
                                             "nâoexiste", "naoexíste", "NAOEXİSTE", "nàoexiste", "naoexistë",
                                             "NÃOEXISTE", "naöexiste"};
  int antesDaPausa = 0;
  bool pausou = false;
  for (size_t i = 0; i < semConta.size() && !pausou; ++i) {
    std::string destino = tentarEntrar(web->porta(), novoEndereco(), semConta[i], "errada1");
    pausou = destino.starts_with("/?pausa=");
    if (!pausou) {
      EXPECT_EQ(destino, "/?erro=1");
      ++antesDaPausa;
    }
  }
  EXPECT_TRUE(pausou) << "the variants of an unknown name never reached a pause";
  EXPECT_GE(antesDaPausa, 5);
}

TEST_F(Ataques, TempestadeDeExportacoesNaoParaOSite) {
  // The exports must wait in the database for as long as the lock holds: the
  // site's own time-out is set far off.
  iniciar({{"WEB_DB_TIMEOUT", "600"}});
  // The passages table is locked: every export that starts waits in the
  // database on its count, for as long as the lock holds.
  travar("leituras_trafego");
  std::vector<std::string> sessoes;
  for (int i = 0; i < 8; ++i) sessoes.push_back(web->entrar());
  const std::string alvo = "/api/passagens/csv?inicio=2024-05-17T00:00&fim=2024-05-18T23:59";
  auto pedidoExportacao = [&](const std::string& sessao) {
    return "GET " + alvo + " HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: iot_session=" + sessao +
           "\r\nConnection: close\r\n\r\n";
  };
  // 16 exports at once from 8 sessions, spread over four addresses.
  std::vector<Conexao> tempestade;
  for (int i = 0; i < 16; ++i) {
    tempestade.emplace_back(web->porta(), ("127.0.0." + std::to_string(2 + i % 4)).c_str());
    ASSERT_TRUE(tempestade.back().conectada());
    tempestade.back().enviar(pedidoExportacao(sessoes[i % sessoes.size()]));
  }
  // Beyond the four places the exports are refused at once, in Portuguese.
  const std::string recusa = "Há exportações demais em andamento; espere uma terminar e tente de novo.\n";
  int recusadas = 0;
  std::vector<size_t> esperando;
  for (size_t i = 0; i < tempestade.size(); ++i) {
    std::string r = tempestade[i].receber(3s);
    if (r.empty()) {
      esperando.push_back(i);
      continue;
    }
    EXPECT_EQ(statusDe(r), 429) << r.substr(0, 200);
    EXPECT_EQ(corpoDe(r), recusa);
    ++recusadas;
  }
  EXPECT_EQ(recusadas, 12);
  ASSERT_EQ(esperando.size(), 4u);
  ASSERT_TRUE(esperarAte([&] { return banco.valor(contarNaBase("SELECT COUNT(*), COALESCE(MIN(id)%")) != "0"; }))
      << "the exports reach the database";

  // Meanwhile the login page, the files, the health check, the pages and a
  // small API are answered, on fresh connections.
  for (const char* caminho : {"/", "/static/css/estacao.css", "/api/estacao/banco"}) {
    auto r = web->cliente()->Get(caminho);
    ASSERT_TRUE(r) << caminho;
    EXPECT_EQ(r->status, 200) << caminho;
  }
  for (const char* caminho : {"/dashboard", "/amostras", "/api/faixas/listar", "/api/faixas/saude"}) {
    auto r = web->cliente()->Get(caminho, WebTeste::comSessao(token));
    ASSERT_TRUE(r) << caminho;
    EXPECT_EQ(r->status, 200) << caminho;
  }
  for (size_t i : esperando) EXPECT_EQ(tempestade[i].receber(0ms), "") << "an export answered under the lock";

  // The lock goes: the four exports complete, and the places come back.
  destravar();
  for (size_t i : esperando) {
    EXPECT_TRUE(tempestade[i].esperarFechamento(30s));
    std::string r = tempestade[i].receber(0ms);
    EXPECT_EQ(statusDe(r), 200) << r.substr(0, 200);
    EXPECT_TRUE(corpoEmBlocosCompleto(r)) << r.substr(0, 300);
  }
  int status = 0;
  ASSERT_TRUE(esperarAte([&] {
    auto r = web->cliente()->Get(alvo, WebTeste::comSessao(token));
    status = r ? r->status : -1;
    return status != 429;
  }));
  EXPECT_EQ(status, 200);
}

TEST_F(Ataques, LentosDeMuitosEnderecosNaoBarramONovo) {
  // The slow heads stay for the whole test (their deadline is far off), so a
  // new client is answered because the site makes room, not because the
  // heads ran out of time; it may then wait as long as a busy machine needs.
  iniciar({{"WEB_PRAZO_CABECALHO", "600"}});
  rlimit limite{};
  getrlimit(RLIMIT_NOFILE, &limite);
  limite.rlim_cur = limite.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limite);
  // 1 000 slow heads from 64 addresses: far more than the site's places,
  // within each address's own limit for the first sixteen.
  std::vector<Conexao> lentos;
  lentos.reserve(1000);
  for (int i = 0; i < 1000; ++i) {
    lentos.emplace_back(web->porta(), ("127.0.0." + std::to_string(10 + i % 64)).c_str());
    if (lentos.back().conectada()) lentos.back().enviar("GET /dashboard HTTP/1.1\r\nHost: 127.0.0.1\r\n", 10ms);
  }
  std::atomic<bool> parar{false};
  std::thread gotejar([&] {
    for (int s = 0; !parar; ++s) {
      for (auto& c : lentos) c.enviar("X-Lento: " + std::to_string(s) + "\r\n", 1ms);
      for (int i = 0; i < 10 && !parar; ++i) std::this_thread::sleep_for(100ms);
    }
  });
  // New clients, from an address of their own, are answered.
  int atendidos = 0;
  const int tentativas = 20;
  for (int i = 0; i < tentativas; ++i) {
    Conexao novo(web->porta(), "127.0.0.200");
    novo.enviar("GET /static/css/estacao.css HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    atendidos += statusDe(novo.receber(60s)) == 200;
  }
  // The logged-in operator keeps working.
  int operador = 0;
  for (int i = 0; i < 5; ++i) {
    operador += painel() == 200;
    auto r = web->cliente()->Get("/api/faixas/listar", WebTeste::comSessao(token));
    operador += r && r->status == 200;
  }
  parar = true;
  gotejar.join();
  EXPECT_EQ(atendidos, tentativas);
  EXPECT_EQ(operador, 10);
}

TEST_F(Ataques, CabecaOuCorpoSemFimSaoFechados) {
  iniciar({{"WEB_PRAZO_CABECALHO", "2"}});
  // A byte every 300 ms never trips the 10 s idle time-out; the deadline for
  // the whole head (or body) ends it anyway.
  struct Caso {
    const char* nome;
    std::string inicio;  // sent at once
    std::string gota;    // then, again and again
  } casos[] = {
      {"a head that never ends", "GET /dashboard HTTP/1.1\r\nHost: 127.0.0.1\r\n", "X-Gota: 1\r\n"},
      {"a body that never ends", "POST /login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                                 "application/x-www-form-urlencoded\r\nContent-Length: 200\r\n\r\n",
       "x"},
  };
  for (const auto& c : casos) {
    Conexao lenta(web->porta());
    ASSERT_TRUE(lenta.conectada());
    lenta.enviar(c.inicio);
    bool fechada = false;
    for (int i = 0; i < 100 && !fechada; ++i) {  // at most 30 s
      lenta.enviar(c.gota, 100ms);
      fechada = lenta.esperarFechamento(300ms);
    }
    EXPECT_TRUE(fechada) << c.nome;
  }
  EXPECT_EQ(painel(), 200);
}

TEST_F(Ataques, CaminhoEMetodoForjadosNaoEscrevemLinhasNoLog) {
  iniciar();
  struct Caso {
    std::string pedido;
    std::string noLog;  // how the field shows in the request's log line
  } casos[] = {
      {"GET /x%0a2026/12/17%2013:20:00%20FORJADA%20[AUTH]%20Login%20de%2010.0.0.1%20para%20o%20usu%C3%A1rio%20%22admin%22"
       "%0d%1b[2J%c2%9b HTTP/1.1",
       "[GET] /x\\n2026/12/17 13:20:00 FORJADA [AUTH] Login de 10.0.0.1 para o usuário \"admin\"\\r\\x1B[2J\\xC2\\x9B —"},
      {"GET /barra%5cn HTTP/1.1", "[GET] /barra\\\\n —"},
  };
  for (const auto& c : casos) {
    Conexao con(web->porta());
    con.enviar(c.pedido + "\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(statusDe(con.receber()), 200) << c.pedido;
  }
  ASSERT_TRUE(esperarAte([&] { return web->processo().saidaErro().find("/barra") != std::string::npos; }));
  std::string log = web->processo().saidaErro();
  for (const auto& c : casos) EXPECT_NE(log.find(c.noLog), std::string::npos) << c.noLog << "\n" << log;
  std::istringstream linhas(log);
  for (std::string linha; std::getline(linhas, linha);) {
    EXPECT_FALSE(linha.starts_with("2026/12/17 13:20:00 FORJADA")) << linha;
    EXPECT_EQ(linha.find('\x1b'), std::string::npos) << linha;
    EXPECT_EQ(linha.find('\r'), std::string::npos) << linha;
  }
}

TEST_F(Ataques, TrocaDeSenhaEncerraAsOutrasSessoes) {
  iniciar();
  // Someone else holds sessions of the same account (a stolen password).
  std::string outra = web->entrar(), terceira = web->entrar();
  auto vale = [&](const std::string& t) {
    auto r = web->cliente()->Get("/api/faixas/listar", WebTeste::comSessao(t));
    return r && r->status == 200;
  };
  ASSERT_TRUE(vale(outra) && vale(terceira));
  auto troca = web->cliente()->Post("/api/usuario/senha", WebTeste::comSessao(token),
                                    R"({"senha_atual":"Teste123","senha_nova":"OutraSenha9"})", "application/json");
  ASSERT_TRUE(troca);
  ASSERT_EQ(troca->status, 200) << troca->body;
  EXPECT_TRUE(vale(token)) << "the session that changed the password stays";
  EXPECT_FALSE(vale(outra));
  EXPECT_FALSE(vale(terceira));

  // "Sair de todas as sessões": only a POST, and it ends them all.
  auto c = web->cliente();
  auto r = c->Post("/login", "username=admin&password=OutraSenha9", "application/x-www-form-urlencoded");
  ASSERT_TRUE(r);
  std::string cookie = r->get_header_value("Set-Cookie");
  const std::string prefixo = "iot_session=";
  ASSERT_TRUE(cookie.starts_with(prefixo)) << cookie;
  std::string quarta = cookie.substr(prefixo.size(), cookie.find(';') - prefixo.size());
  ASSERT_TRUE(vale(quarta));
  auto get = c->Get("/logout/todas", WebTeste::comSessao(quarta));
  ASSERT_TRUE(get);
  EXPECT_EQ(get->status, 405);
  EXPECT_TRUE(vale(quarta) && vale(token)) << "a GET (a link, an image) ends nothing";
  auto sair = c->Post("/logout/todas", WebTeste::comSessao(quarta), "", "application/x-www-form-urlencoded");
  ASSERT_TRUE(sair);
  EXPECT_EQ(sair->status, 303);
  EXPECT_EQ(sair->get_header_value("Location"), "/");
  EXPECT_NE(sair->get_header_value("Set-Cookie").find("iot_session=;"), std::string::npos);
  EXPECT_FALSE(vale(quarta));
  EXPECT_FALSE(vale(token));
}

TEST_F(Ataques, HostEstranhoEEnquadramentoAmbiguoSaoRecusados) {
  iniciar({{"WEB_NOMES", "estacao.lan, km42.estrada"}});
  const std::string porta = std::to_string(web->porta());
  struct Caso {
    std::string cabecalhos;  // after the request line
    int status;
  } casos[] = {
      {"Host: 127.0.0.1:" + porta, 200},
      {"Host: localhost:" + porta, 200},
      {"Host: LOCALHOST", 200},
      {"Host: [::1]:" + porta, 200},
      {"Host: 192.168.1.2", 200},  // the station's LAN address, whatever it is
      {"Host: estacao.lan:" + porta, 200},
      {"Host: KM42.Estrada", 200},
      {"Host: atacante.example", 421},
      {"Host: atacante.example:" + porta, 421},
      {"Host: 127.0.0.1.atacante.example", 421},
      {"Host: estacao.lan.atacante.example", 421},
      {"Host: 127.0.0.1\r\nContent-Length: 3\r\nTransfer-Encoding: chunked", 400},
      {"Host: 127.0.0.1\r\nContent-Length: 3\r\nContent-Length: 4", 400},
      {"Host: 127.0.0.1\r\nContent-Length: 5", 413},  // a body where none is taken: refused unread
  };
  for (const auto& c : casos) {
    Conexao con(web->porta());
    con.enviar("POST /static/css/estacao.css HTTP/1.1\r\n" + c.cabecalhos + "\r\n\r\n");
    std::string r = con.receber();
    EXPECT_EQ(statusDe(r), c.status) << c.cabecalhos << ": " << r.substr(0, 200);
    if (c.status == 413 || c.status == 400) {
      EXPECT_TRUE(con.esperarFechamento(10s)) << c.cabecalhos;
    }
  }
  // The same refusals before a login's body is read.
  Conexao login(web->porta());
  login.enviar("POST /login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 10\r\nTransfer-Encoding: chunked\r\n\r\n");
  EXPECT_EQ(statusDe(login.receber()), 400);
}
