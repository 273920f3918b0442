#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/apoio/banco_teste.h"
#include "tests/apoio/processo.h"

namespace {

// The standard-error messages without their date-time prefix.
std::vector<std::string> mensagens(const std::string& saida) {
  std::vector<std::string> v;
  std::istringstream in(saida);
  for (std::string l; std::getline(in, l);) v.push_back(l.size() > 20 ? l.substr(20) : l);
  return v;
}

int portaFechada() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  ::close(fd);
  return ntohs(a.sin_port);
}

// Settings the uploader must not inherit from the test's own environment.
std::map<std::string, std::string> ambienteLimpo() {
  return {{"API_KEY", "\x01"}, {"API_URL", "\x01"}, {"API_URL_PADRAO", "\x01"}, {"AMOSTRAS_PATH", "\x01"}};
}

}  // namespace

TEST(ProgramaUploader, IniciaEEnviaOStatusNoMinutoCheioSeguinte) {
  BancoTeste db;
  httplib::Server central;
  std::mutex trava;
  std::vector<std::pair<std::string, std::string>> recebidos;  // target, API key
  std::vector<std::string> corpos;
  central.Post(".*", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard t(trava);
    recebidos.emplace_back(req.target, req.get_header_value("X-API-Key"));
    corpos.push_back(req.body);
    res.status = 201;
  });
  int porta = central.bind_to_any_port("127.0.0.1");
  std::thread servidor([&] { central.listen_after_bind(); });

  db.sql("CREATE TABLE networks (id INT AUTO_INCREMENT PRIMARY KEY, ip VARCHAR(15) NOT NULL DEFAULT '192.168.1.2',"
         " netmask VARCHAR(15) NOT NULL DEFAULT '255.255.255.0', gateway VARCHAR(15) NOT NULL DEFAULT '192.168.1.1',"
         " cdn_central VARCHAR(100) NOT NULL DEFAULT 'central.invalid/api/telemetria')");
  db.sql("INSERT INTO networks (cdn_central) VALUES ('127.0.0.1:" + std::to_string(porta) + "/api/telemetria')");
  db.sql("UPDATE configuracoes_sistema SET id_equipamento = 314");

  // The key comes from the working directory's .env; the database settings
  // from the environment.
  DiretorioTemporario dir;
  escreverArquivo(dir.caminho() / ".env", "API_KEY=chave-do-arquivo\nDB_PORT=1\n");
  auto ambiente = ambienteLimpo();
  for (const auto& [k, v] : db.ambiente()) ambiente[k] = v;
  ProcessoTeste uploader(caminhoPrograma("uploader"), {}, dir.caminho(), ambiente);

  ASSERT_TRUE(uploader.esperarErro("Agendador iniciado. Worker rodando em background.")) << uploader.saidaErro();
  auto inicio = mensagens(uploader.saidaErro());
  ASSERT_GE(inicio.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(inicio.begin(), inicio.begin() + 4),
            (std::vector<std::string>{"Inicializando configurações do Worker...", "Worker conectado ao MySQL com sucesso.",
                                      "Iniciando Worker de Sincronização (MySQL)...",
                                      "Agendador iniciado. Worker rodando em background."}));

  // The first status report comes at the next full minute.
  bool enviado = uploader.esperarErro("Status enviado com sucesso.", std::chrono::seconds(80));
  uploader.matar();
  central.stop();
  servidor.join();
  ASSERT_TRUE(enviado) << uploader.saidaErro();
  std::lock_guard t(trava);
  ASSERT_FALSE(recebidos.empty());
  EXPECT_EQ(recebidos[0].first, "/api/telemetria/api/status");
  EXPECT_EQ(recebidos[0].second, "chave-do-arquivo");
  EXPECT_EQ(corpos[0], R"({"id":314,"bateria":0,"fonte":0})");
}

TEST(ProgramaUploader, BancoInalcancavelEncerraComStatus1) {
  struct Caso {
    std::string porta;
    std::string mensagem;
  };
  const Caso casos[] = {
      {std::to_string(portaFechada()), "Erro ao pingar MySQL: "},
      {"porta-invalida", "Erro ao conectar no MySQL: "},
  };
  for (const auto& c : casos) {
    DiretorioTemporario dir;
    auto ambiente = ambienteLimpo();
    ambiente.insert({{"DB_HOST", "127.0.0.1"}, {"DB_PORT", c.porta}, {"DB_USER", "x"}, {"DB_PASS", "x"}, {"DB_NAME", "x"}});
    ProcessoTeste uploader(caminhoPrograma("uploader"), {}, dir.caminho(), ambiente);
    auto fim = uploader.esperarFim();
    ASSERT_TRUE(fim) << c.porta;
    EXPECT_EQ(*fim, 1) << c.porta;
    auto m = mensagens(uploader.saidaErro());
    ASSERT_EQ(m.size(), 2u) << uploader.saidaErro();
    EXPECT_EQ(m[0], "Inicializando configurações do Worker...");
    EXPECT_TRUE(m[1].starts_with(c.mensagem) && m[1].size() > c.mensagem.size()) << m[1];
  }
}
