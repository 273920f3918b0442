// The real site against a hostile stranger: requests from other origins,
// bodies of the wrong type, password guessing, bodies with very many keys,
// network values that would cut the station off, and saves that overlap.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <thread>

#include "common/json_texto.h"
#include "tests/apoio/processo.h"
#include "tests/web_api_apoio.h"

using namespace estacao;

namespace {

const std::string kRecusaOrigem = "Requisição de outra origem recusada";
const std::string kRecusaTipo = "Tipo de conteúdo não suportado: envie application/json";

httplib::Headers comSessaoE(const std::string& token, httplib::Headers extra) {
  auto h = WebTeste::comSessao(token);
  h.insert(extra.begin(), extra.end());
  return h;
}

std::string eventos(BancoTeste& b) {
  return b.valor("SELECT COALESCE(GROUP_CONCAT(codigo_evento ORDER BY id), '') FROM eventos_sistema");
}

std::string redes(BancoTeste& b) {
  return b.valor("SELECT COALESCE(GROUP_CONCAT(CONCAT_WS(',', id, ip, netmask, gateway, cdn_central) ORDER BY id SEPARATOR ';'), '') FROM networks");
}

std::string arquivoEth0(const std::string& ip, const std::string& mascara, const std::string& gateway) {
  return "allow-hotplug eth0\niface eth0 inet static\n    address " + ip + "\n    netmask " + mascara +
         "\n    gateway " + gateway + "\n    dns-nameserver 1.1.1.1 8.8.8.8\n";
}

// Sends `pedido` as is from the loopback address `origem` (127.x.y.z) and
// returns the head of the reply ("" when the exchange failed). The reply is
// read until the server closes or 10 s pass without data.
std::string trocarDe(const std::string& origem, int porta, const std::string& pedido) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return "";
  sockaddr_in local{}, destino{};
  local.sin_family = destino.sin_family = AF_INET;
  inet_pton(AF_INET, origem.c_str(), &local.sin_addr);
  inet_pton(AF_INET, "127.0.0.1", &destino.sin_addr);
  destino.sin_port = htons(static_cast<uint16_t>(porta));
  timeval limite{10, 0};
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limite, sizeof limite);
  std::string resposta;
  if (bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
      connect(s, reinterpret_cast<sockaddr*>(&destino), sizeof destino) == 0 &&
      send(s, pedido.data(), pedido.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(pedido.size())) {
    char buf[4096];
    for (int i = 0; i < 64 && resposta.find("\r\n\r\n") == std::string::npos; ++i) {
      ssize_t n = recv(s, buf, sizeof buf, 0);
      if (n <= 0) break;
      resposta.append(buf, static_cast<size_t>(n));
    }
  }
  close(s);
  return resposta.substr(0, resposta.find("\r\n\r\n"));
}

// A login posted from the loopback address `origem`, so that one test can
// play several client addresses.
std::string entrarDe(const std::string& origem, int porta, const std::string& usuario, const std::string& senha) {
  std::string corpo = "username=" + usuario + "&password=" + senha;
  return trocarDe(origem, porta,
                  "POST /login HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(porta) +
                      "\r\nConnection: close\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                      "Content-Length: " + std::to_string(corpo.size()) + "\r\n\r\n" + corpo);
}

std::string localDe(const std::string& cabeca) {
  auto i = cabeca.find("\r\nLocation: ");
  if (i == std::string::npos) return "";
  i += 12;
  return cabeca.substr(i, cabeca.find("\r\n", i) - i);
}

}  // namespace

// A page of another origin (another port of this host included) posts with the
// operator's cookie: refused, and nothing changes. The site's own pages, and
// clients that send neither Origin nor Referer, go through.
TEST(Abuso, OutraOrigemRecusadaSemMudarNada) {
  DiretorioTemporario dir;
  const std::string arquivo = (dir.caminho() / "eth0").string();
  SiteTeste site{Ambiente{{"ETH0_INTERFACE_FILE", arquivo}}};
  ASSERT_TRUE(site.pronto());
  const std::string proprio = "http://127.0.0.1:" + std::to_string(site.web->porta());
  const std::string vizinho = "http://127.0.0.1:" + std::to_string(site.web->porta() + 1);
  site.banco.sql("INSERT INTO eventos_sistema (id_mensagem, codigo_evento) VALUES (0, 7)");
  const std::string antesRedes = redes(site.banco);

  struct Alvo {
    std::string caminho, corpo;
  } alvos[] = {
      {"/api/sistema", R"({"acao":"limpar_ocorrencias"})"},
      {"/api/config", R"({"id_equipamento":99,"tempo_amostra_minutos":9})"},
      {"/api/rede", R"({"id_equipamento":"99","ip_local":"10.1.2.3","netmask":"255.255.0.0","gateway":"10.1.0.1","cdn_central":"x"})"},
      {"/api/faixas/gravar", R"({"numero_faixa":7,"esta_ativa":1,"distancia_laco_cm":400})"},
  };
  struct Cabecalhos {
    const char* nome;
    httplib::Headers h;
    std::string tipo;
  } estranhos[] = {
      {"Origin de outra porta", {{"Origin", vizinho}}, kTipoJSON},
      {"Origin de outro host", {{"Origin", "http://atacante.example"}}, kTipoJSON},
      {"Origin null", {{"Origin", "null"}}, kTipoJSON},
      {"formulário text/plain de outra origem", {{"Origin", vizinho}}, "text/plain"},
      {"só Referer de outra origem", {{"Referer", vizinho + "/pagina.html"}}, kTipoJSON},
      {"Origin estranho e Referer próprio", {{"Origin", vizinho}, {"Referer", proprio + "/sistema"}}, kTipoJSON},
  };
  auto c = site.web->cliente();
  for (const auto& a : alvos) {
    for (const auto& e : estranhos) {
      auto r = c->Post(a.caminho.c_str(), comSessaoE(site.token, e.h), a.corpo, e.tipo.c_str());
      EXPECT_TRUE(respondeuErro(r, 403, kRecusaOrigem)) << a.caminho << ": " << e.nome;
    }
  }
  // A foreign logout would end the operator's session.
  auto sair = c->Post("/logout", comSessaoE(site.token, {{"Origin", vizinho}}), "", "text/plain");
  EXPECT_TRUE(respondeuErro(sair, 403, kRecusaOrigem));
  auto sairDeTodas = c->Post("/logout/todas", comSessaoE(site.token, {{"Origin", vizinho}}), "", "text/plain");
  EXPECT_TRUE(respondeuErro(sairDeTodas, 403, kRecusaOrigem));

  EXPECT_EQ(eventos(site.banco), "7");
  EXPECT_EQ(site.banco.valor("SELECT id_equipamento FROM configuracoes_sistema WHERE id = 1"), "1");
  EXPECT_EQ(redes(site.banco), antesRedes);
  EXPECT_FALSE(std::filesystem::exists(arquivo));
  EXPECT_EQ(site.banco.contar("SELECT 1 FROM faixas_configuracao WHERE numero_faixa = 7"), 0);
  EXPECT_TRUE(respondeuJSON(site.get("/api/faixas/listar"), "[]\n")) << "the session is still live";
  EXPECT_TRUE(esperarAte([&] { return site.log().find("[AUTH] Requisição de outra origem recusada: POST /api/sistema") != std::string::npos; }))
      << site.log();
  EXPECT_EQ(site.log().find("[POST] /api/sistema — "), std::string::npos) << "a refused request is not run";

  // The site's own page (Origin or only Referer), and a client with neither, go through.
  httplib::Headers proprios[] = {
      comSessaoE(site.token, {{"Origin", proprio}}),
      comSessaoE(site.token, {{"Origin", "HTTP://127.0.0.1:" + std::to_string(site.web->porta())}}),
      comSessaoE(site.token, {{"Referer", proprio + "/sistema"}}),
      WebTeste::comSessao(site.token),
  };
  for (const auto& h : proprios) {
    site.banco.sql("INSERT INTO eventos_sistema (id_mensagem, codigo_evento) VALUES (0, 7)");
    EXPECT_TRUE(respondeuJSON(c->Post("/api/sistema", h, R"({"acao":"limpar_ocorrencias"})", kTipoJSON), R"({"status":"sucesso"})"));
    EXPECT_EQ(eventos(site.banco), "102");
  }
  EXPECT_TRUE(respondeuJSON(c->Post("/api/rede", proprios[0], alvos[2].corpo, kTipoJSON), R"({"status":"atualizado"})"));
  EXPECT_EQ(lerArquivo(arquivo), arquivoEth0("10.1.2.3", "255.255.0.0", "10.1.0.1"));
  // Reading stays open to any origin: GET changes nothing.
  auto leitura = c->Get("/api/config", comSessaoE(site.token, {{"Origin", vizinho}}));
  ASSERT_TRUE(leitura);
  EXPECT_EQ(leitura->status, 200);
}

// Both refusals come from the request's head: a foreign or wrongly typed
// request announcing a huge body is answered without the body being sent.
TEST(Abuso, RecusasAntesDoCorpo) {
  SiteTeste site;
  ASSERT_TRUE(site.pronto());
  const int porta = site.web->porta();
  const std::string host = "127.0.0.1:" + std::to_string(porta);
  struct Caso {
    std::string cabecalhos, status;
  } casos[] = {
      {"Origin: http://atacante.example\r\nContent-Type: application/json\r\n", "403"},
      {"Content-Type: text/plain\r\n", "415"},
  };
  for (const auto& c : casos) {
    std::string cabeca = trocarDe("127.0.0.1", porta,
                                  "POST /api/sistema HTTP/1.1\r\nHost: " + host + "\r\nCookie: iot_session=" + site.token +
                                      "\r\n" + c.cabecalhos + "Content-Length: 104857600\r\n\r\n");
    EXPECT_EQ(cabeca.substr(0, 12), "HTTP/1.1 " + c.status) << cabeca;
  }
}

// The JSON APIs take JSON only: a form or text body is refused before it is read.
TEST(Abuso, APIsJSONExigemTipoJSON) {
  DiretorioTemporario dir;
  const std::string arquivo = (dir.caminho() / "eth0").string();
  SiteTeste site{Ambiente{{"ETH0_INTERFACE_FILE", arquivo}}};
  ASSERT_TRUE(site.pronto());
  site.banco.sql("INSERT INTO eventos_sistema (id_mensagem, codigo_evento) VALUES (0, 7)");
  const std::string corpos[] = {
      R"({"acao":"limpar_ocorrencias"})",
      R"({"id_equipamento":99})",
      R"({"id_equipamento":"99","ip_local":"10.1.2.3","netmask":"255.255.0.0","gateway":"10.1.0.1","cdn_central":"x"})",
      R"({"numero_faixa":7,"distancia_laco_cm":400})",
  };
  const char* caminhos[] = {"/api/sistema", "/api/config", "/api/rede", "/api/faixas/gravar"};
  for (const char* tipo : {"text/plain", "application/x-www-form-urlencoded", "multipart/form-data; boundary=x",
                           "text/json", "application/jsonx"}) {
    for (size_t i = 0; i < std::size(caminhos); ++i) {
      EXPECT_TRUE(respondeuErro(site.pedir("POST", caminhos[i], corpos[i], tipo), 415, kRecusaTipo))
          << caminhos[i] << " " << tipo;
    }
  }
  // Without any Content-Type.
  auto semTipo = site.web->cliente()->Post("/api/sistema", WebTeste::comSessao(site.token), corpos[0], "");
  EXPECT_TRUE(respondeuErro(semTipo, 415, kRecusaTipo));
  EXPECT_EQ(eventos(site.banco), "7");
  EXPECT_EQ(site.banco.valor("SELECT id_equipamento FROM configuracoes_sistema WHERE id = 1"), "1");
  EXPECT_FALSE(std::filesystem::exists(arquivo));
  EXPECT_EQ(site.banco.contar("SELECT 1 FROM faixas_configuracao"), 0);

  // Parameters and letter case do not matter; other methods keep their replies.
  EXPECT_TRUE(respondeuJSON(site.pedir("POST", "/api/faixas/gravar", corpos[3], "Application/JSON; charset=utf-8"),
                            R"({"status":"inserido"})"));
  EXPECT_TRUE(respondeuErro(site.pedir("GET", "/api/sistema"), 405, "Método não suportado"));
  EXPECT_TRUE(respondeuErro(site.pedir("PUT", "/api/config", corpos[1], "text/plain"), 405, "Método não suportado"));
  // APIs that read no body still answer a POST of any type.
  auto lista = site.pedir("POST", "/api/faixas/listar", "x=1", "application/x-www-form-urlencoded");
  ASSERT_TRUE(lista);
  EXPECT_EQ(lista->status, 200);
}

// Guessing passwords: after five failures attempts are paused without the
// password being checked; every failure is logged with the address and the
// name, never the password; after the pause the right password works.
TEST(Abuso, AdivinharSenhaPausaERecomeca) {
  BancoTeste banco;
  WebTeste web(banco);
  ASSERT_TRUE(web.iniciado());
  const int porta = web.porta();
  const std::string senha = kSenhaAdminTeste;

  for (int i = 1; i <= 5; ++i) {
    auto cabeca = entrarDe("127.0.0.2", porta, "admin", "chute-" + std::to_string(i));
    EXPECT_EQ(localDe(cabeca), "/?erro=1") << i << "\n" << cabeca;
  }
  // Paused: even the right password is refused, and the page is told for how long.
  auto pausado = entrarDe("127.0.0.2", porta, "admin", senha);
  EXPECT_EQ(localDe(pausado), "/?pausa=1") << pausado;
  EXPECT_EQ(pausado.find("Set-Cookie"), std::string::npos);
  // The account is paused for every address, the address for every account.
  EXPECT_EQ(localDe(entrarDe("127.0.0.3", porta, "admin", senha)), "/?pausa=1");
  EXPECT_EQ(localDe(entrarDe("127.0.0.2", porta, "outro", "x")), "/?pausa=1");

  ASSERT_TRUE(web.processo().esperarErro("Login recusado durante a pausa de "));
  std::string log = web.processo().saidaErro();
  size_t falhas = 0;
  for (size_t i = log.find("[AUTH] Falha de login de 127.0.0.2"); i != std::string::npos;
       i = log.find("[AUTH] Falha de login de 127.0.0.2", i + 1))
    ++falhas;
  EXPECT_EQ(falhas, 5u) << log;
  for (int i = 1; i <= 5; ++i)
    EXPECT_EQ(log.find("chute-" + std::to_string(i)), std::string::npos) << "a password in the log:\n" << log;
  EXPECT_NE(log.find("127.0.0.2 para o usuário \"admin\"; tentativas pausadas por 1 s"), std::string::npos) << log;
  EXPECT_EQ(log.find(senha), std::string::npos) << "the right password in the log:\n" << log;

  // The pause ends by itself: the right password works again, with a session.
  std::string depois;
  EXPECT_TRUE(esperarAte([&] {
    depois = entrarDe("127.0.0.2", porta, "admin", senha);
    return localDe(depois) == "/dashboard";
  })) << depois;
  EXPECT_NE(depois.find("Set-Cookie: iot_session="), std::string::npos) << depois;

  // The success reset the counts: four failures pass without a pause.
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(localDe(entrarDe("127.0.0.2", porta, "admin", "errada")), "/?erro=1") << i;
  EXPECT_EQ(localDe(entrarDe("127.0.0.2", porta, "admin", senha)), "/dashboard");

  // A name made to forge log lines is logged escaped, on one line.
  entrarDe("127.0.0.4", porta, "x%0A%5BAUTH%5D%20forjada", "y");
  EXPECT_TRUE(esperarAte([&] { return web.processo().saidaErro().find(R"(usuário "x\n[AUTH] forjada")") != std::string::npos; }))
      << web.processo().saidaErro();
  EXPECT_EQ(web.processo().saidaErro().find("\n[AUTH] forjada"), std::string::npos);
}

// A body with 300 000 keys is decoded like any other: the known keys count,
// the rest are ignored. (Its cost is measured in bench/, not asserted here.)
// The body limit is raised for it: with the default one, such a body is
// refused before it is read.
TEST(Abuso, CorpoComMuitasChaves) {
  SiteTeste site{Ambiente{{"WEB_LIMITE_CORPO", std::to_string(8 << 20)}}};
  ASSERT_TRUE(site.pronto());
  // Decoding 300 000 keys under the thread sanitizer beside eight busy loops
  // took over 30 s: the reply is waited for as long as it takes.
  site.prazoLeituraS = 600;
  std::string corpo = "{";
  for (int i = 0; i < 300'000; ++i) corpo += "\"k" + std::to_string(i) + "\":0,";
  corpo += R"("id_equipamento":31,"tempo_amostra_minutos":7,"alarme_porta_segundos":5,"usa_piezo":1})";
  EXPECT_TRUE(respondeuJSON(site.post("/api/config", corpo), R"({"status":"atualizado"})"));
  EXPECT_TRUE(respondeuJSON(site.get("/api/config"),
                            R"({"id_equipamento":31,"tempo_amostra_minutos":7,"alarme_porta_segundos":5,"usa_piezo":1})"
                            "\n"));
  // The same keys with a wrongly typed known one: the whole body is refused.
  corpo.replace(corpo.find("\"usa_piezo\":1"), 13, "\"usa_piezo\":true");
  EXPECT_TRUE(respondeuErro(site.post("/api/config", corpo), 400, "Payload inválido"));
}

// Network values that would leave the station unreachable are refused with
// the usual reply; neither the table nor the interface file changes.
TEST(Abuso, ValoresDeRedeQueIsolariamAEstacao) {
  DiretorioTemporario dir;
  const std::string arquivo = (dir.caminho() / "eth0").string();
  SiteTeste site{Ambiente{{"ETH0_INTERFACE_FILE", arquivo}}};
  ASSERT_TRUE(site.pronto());
  escreverArquivo(arquivo, "anterior\n");
  const std::string antes = redes(site.banco);
  struct Caso {
    const char *ip, *mascara, *gateway;
    std::string cdn;
  } casos[] = {
      {"10.0.0.5", "1.2.3.4", "10.0.0.1", "c"},           {"10.0.0.5", "255.0.255.0", "10.0.0.1", "c"},
      {"0.0.0.0", "255.255.255.0", "10.0.0.1", "c"},      {"255.255.255.255", "255.255.255.0", "10.0.0.1", "c"},
      {"10.0.0.0", "255.255.255.0", "10.0.0.1", "c"},     {"10.0.3.255", "255.255.252.0", "10.0.0.1", "c"},
      {"10.0.0.5", "255.255.255.0", "255.255.255.255", "c"}, {"10.0.0.5", "255.255.255.0", "10.0.1.1", "c"},
      {"10.0.0.5", "255.255.255.0", "10.0.0.1", "central\r\nx"}, {"10.0.0.5", "255.255.255.0", "10.0.0.1", std::string(101, 'c')},
  };
  for (const auto& c : casos) {
    Json corpo = {{"id_equipamento", "5"}, {"ip_local", c.ip}, {"netmask", c.mascara}, {"gateway", c.gateway}, {"cdn_central", c.cdn}};
    EXPECT_TRUE(respondeuErro(site.post("/api/rede", textoJSON(corpo)), 400, "Payload inválido"))
        << c.ip << " " << c.mascara << " " << c.gateway << " " << c.cdn.size();
  }
  EXPECT_EQ(redes(site.banco), antes);
  EXPECT_EQ(site.banco.valor("SELECT id_equipamento FROM configuracoes_sistema WHERE id = 1"), "1");
  EXPECT_EQ(lerArquivo(arquivo), "anterior\n");
  // The longest central address accepted fits its column.
  Json limite = {{"id_equipamento", "5"}, {"ip_local", "10.0.0.5"}, {"netmask", "255.255.255.0"}, {"gateway", "10.0.0.1"},
                 {"cdn_central", std::string(100, 'c')}};
  EXPECT_TRUE(respondeuJSON(site.post("/api/rede", textoJSON(limite)), R"({"status":"atualizado"})"));
  EXPECT_EQ(redes(site.banco), "1,10.0.0.5,255.255.255.0,10.0.0.1," + std::string(100, 'c'));
}

// Saves that overlap: one networks row in the end, and the file holds the
// values of the row. Starts from an empty table, where every save would
// otherwise take the insert path.
TEST(Abuso, GravacoesDeRedeSimultaneasConcordam) {
  DiretorioTemporario dir;
  const std::string arquivo = (dir.caminho() / "eth0").string();
  SiteTeste site{Ambiente{{"ETH0_INTERFACE_FILE", arquivo}}};
  ASSERT_TRUE(site.pronto());
  site.banco.sql("DELETE FROM networks");
  constexpr int kClientes = 8, kRodadas = 5;
  for (int rodada = 0; rodada < kRodadas; ++rodada) {
    std::atomic<int> prontos{0};
    std::vector<std::string> status(kClientes);
    std::vector<std::thread> clientes;
    for (int i = 0; i < kClientes; ++i) {
      clientes.emplace_back([&, i] {
        Json corpo = {{"id_equipamento", ""}, {"ip_local", "10.0." + std::to_string(rodada) + "." + std::to_string(10 + i)},
                      {"netmask", "255.255.0.0"}, {"gateway", "10.0.0.1"}, {"cdn_central", "cliente" + std::to_string(i)}};
        auto c = site.web->cliente();
        ++prontos;
        while (prontos < kClientes) std::this_thread::yield();
        auto r = c->Post("/api/rede", WebTeste::comSessao(site.token), textoJSON(corpo), kTipoJSON);
        status[i] = r ? std::to_string(r->status) : "sem resposta: " + httplib::to_string(r.error());
      });
    }
    for (auto& t : clientes) t.join();
    for (int i = 0; i < kClientes; ++i) EXPECT_EQ(status[i], "200") << "rodada " << rodada << " cliente " << i << "\n" << site.log();
    EXPECT_EQ(site.banco.contar("SELECT 1 FROM networks"), 1) << "rodada " << rodada;
    std::string ip = site.banco.valor("SELECT ip FROM networks");
    EXPECT_EQ(lerArquivo(arquivo), arquivoEth0(ip, "255.255.0.0", "10.0.0.1")) << "rodada " << rodada;
    EXPECT_EQ(site.banco.valor("SELECT cdn_central FROM networks"),
              "cliente" + std::to_string(std::stoi(ip.substr(ip.rfind('.') + 1)) - 10));
  }
}

// Clients creating the same new lanes at once: every reply is a success,
// each lane is created exactly once, and the others update it.
TEST(Abuso, CriacaoDeFaixasSimultaneaSem500) {
  // A board that counts lanes 100 to 119 too, so that all of them are new.
  SiteTeste site(std::map<std::string, std::string>{{"FAIXAS_PLACA", "200"}});
  ASSERT_TRUE(site.pronto());
  constexpr int kClientes = 8, kFaixas = 20;
  std::atomic<int> prontos{0};
  std::vector<std::vector<std::string>> respostas(kClientes);
  std::vector<std::thread> clientes;
  for (int i = 0; i < kClientes; ++i) {
    clientes.emplace_back([&, i] {
      auto c = site.web->cliente();
      ++prontos;
      while (prontos < kClientes) std::this_thread::yield();
      for (int f = 0; f < kFaixas; ++f) {
        std::string corpo = R"({"numero_faixa":)" + std::to_string(100 + f) + R"(,"esta_ativa":1,"distancia_laco_cm":)" +
                            std::to_string(400 + i) + "}";
        auto r = c->Post("/api/faixas/gravar", WebTeste::comSessao(site.token), corpo, kTipoJSON);
        respostas[i].push_back(r ? std::to_string(r->status) + " " + r->body
                                 : "sem resposta: " + httplib::to_string(r.error()));
      }
    });
  }
  for (auto& t : clientes) t.join();
  for (int f = 0; f < kFaixas; ++f) {
    int inseridos = 0;
    for (int i = 0; i < kClientes; ++i) {
      const std::string& r = respostas[i][f];
      EXPECT_TRUE(r == R"(200 {"status":"inserido"})" || r == R"(200 {"status":"atualizado"})") << "faixa " << 100 + f << ": " << r;
      inseridos += r == R"(200 {"status":"inserido"})";
    }
    EXPECT_EQ(inseridos, 1) << "faixa " << 100 + f;
  }
  EXPECT_EQ(site.banco.contar("SELECT 1 FROM faixas_configuracao"), kFaixas);
}
