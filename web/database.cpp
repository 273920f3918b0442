/*
 * Owns the site's single database pool and sets it up at start-up. InitDatabase loads the
 * environment file, reads the connection settings, builds the pool, tests it, then creates the
 * site's two tables and seeds them, in that order. Connection and table failures end the process
 * through fatalf, while a failed seed insert is ignored. bancoWeb hands the pool to every caller
 * by dereferencing the stored pointer, so it may only be called once InitDatabase has filled it.
 */
#include "web/database.h"

#include <memory>

#include "common/configuracao.h"
#include "common/log.h"
#include "web/senha.h"

namespace {

// Empty until InitDatabase moves the prepared pool in; bancoWeb dereferences it without a check.
std::unique_ptr<Banco> banco;

constexpr const char* kTabelaUsuarios = R"(CREATE TABLE IF NOT EXISTS usuarios (
  id INT AUTO_INCREMENT PRIMARY KEY,
  nome VARCHAR(50),
  login VARCHAR(25) UNIQUE NOT NULL,
  senha VARCHAR(100) NOT NULL,
  nivel TINYINT(1) DEFAULT 1
))";

// The central address default is a placeholder that can never resolve; the
// installation or the network page sets the real one.
constexpr const char* kTabelaNetworks = R"(CREATE TABLE IF NOT EXISTS networks (
  id INT AUTO_INCREMENT PRIMARY KEY,
  ip VARCHAR(15) NOT NULL DEFAULT '192.168.1.2',
  netmask VARCHAR(15) NOT NULL DEFAULT '255.255.255.0',
  gateway VARCHAR(15) NOT NULL DEFAULT '192.168.1.1',
  cdn_central VARCHAR(100) NOT NULL DEFAULT 'central.invalid/api/telemetria'
))";

// A failed count leaves `contagem` as it was.
void contar(Banco& banco, const char* sql, int& contagem) {
  // A failed query, an absent row or a non-integer first column all return early, which leaves the
  // caller's count untouched.
  auto linha = banco.consultarLinha(sql);
  if (!linha || !*linha) return;
  if (auto n = (*linha)->inteiro(0)) contagem = *n;
}

}  // namespace

Banco& bancoWeb() { return *banco; }

void criarTabelasWeb(Banco& b) {
  // The tables are created in list order, and the first failure is fatal, so `networks` is never
  // attempted after a `usuarios` failure.
  for (auto [nome, sql] : {std::pair{"usuarios", kTabelaUsuarios}, std::pair{"networks", kTabelaNetworks}}) {
    if (auto r = b.executar(sql); !r) fatalf("[DB] Erro ao criar tabela '{}': {}", nome, r.error().texto);
  }
}

void carregarDadosIniciaisWeb(Banco& b) {
  int contagem = 0;
  contar(b, "SELECT COUNT(*) FROM usuarios", contagem);
  if (contagem == 0) {
    // Without ADMIN_PASSWORD no account is created and only a warning is logged. If gerarHashSenha
    // fails, nothing is created and nothing is logged. In both cases the site has no login until a
    // restart with a usable password.
    std::string senha = lerVariavel("ADMIN_PASSWORD");
    if (senha.empty()) {
      escreverLog(
          "[AVISO] Nenhum usuário cadastrado e ADMIN_PASSWORD não definida: nenhuma conta foi criada. "
          "Defina ADMIN_PASSWORD (no .env ou no ambiente) e reinicie o web para criar o usuário admin.");
    } else if (auto hash = gerarHashSenha(senha)) {
      (void)b.executar("INSERT INTO usuarios (nome, login, senha, nivel) VALUES (?, ?, ?, ?)",
                       {std::string("Administrator"), std::string("admin"), *hash, 3LL});
    }
  }
  // The default network row is seeded only when this count comes back as zero.
  contar(b, "SELECT COUNT(*) FROM networks", contagem);
  if (contagem == 0) {
    (void)b.executar("INSERT INTO networks (ip, netmask, gateway, cdn_central) VALUES (?, ?, ?, ?)",
                     {std::string("192.168.1.2"), std::string("255.255.252.0"), std::string("192.168.0.1"),
                      std::string("192.168.0.204")});
  }
}

void InitDatabase() {
  // A missing .env is not fatal: the settings then come from the process environment alone.
  if (!carregarArquivoEnv("./.env")) {
    escreverLog("[AVISO] Arquivo .env não encontrado — usando variáveis de ambiente do sistema.");
  }
  ConfigBanco config = lerConfigBanco();
  logf("[DB] Conectando em {}:{}/{}", config.host, config.porta, config.nome);
  // The host is copied here because `config` is moved into preparar on the next line, and the copy
  // is still needed for the error message at the connection test.
  std::string host = config.host;
  auto preparado = Banco::preparar(std::move(config), LimitesPool{10, 5, std::chrono::seconds(300)});
  if (!preparado) fatalf("[DB] Falha ao configurar cliente MySQL: {}", preparado.error().texto);
  banco = std::move(*preparado);
  // The connection is tested before any table is created, so an unreachable server fails with its
  // host named and not with a schema error.
  if (auto r = banco->testar(); !r) fatalf("[DB] Sem conexão com {}: {}", host, r.error().texto);
  criarTabelasWeb(*banco);
  carregarDadosIniciaisWeb(*banco);
  escreverLog("[DB] Conexão e schema web prontos.");
}
