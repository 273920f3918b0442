/*
 * Sets up the site's database at start-up. It creates the site's tables, then seeds an
 * administrator account and a first network row, each only into an empty table. It also reads the
 * lane active flags. prepararBancoWeb creates the tables before seeding because the counts query
 * those same tables. Each failure in creating, counting, hashing or inserting goes to fatalf,
 * while lerFaixasAtivas only logs its failure and returns an empty map.
 */
#include "web/site/banco_web.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "common/log.h"
#include "estacao/faixas.h"
#include "web/site/consultas.h"
#include "web/site/esquema_web.h"
#include "web/acesso/senha.h"

namespace estacao {

namespace {

// The number of rows a COUNT(*) gives; a failed count ends the start, since
// taking it for 0 would seed a second account or network row.
long long contar(Banco& banco, std::string_view sql, std::string_view tabela) {
  auto linha = banco.consultarLinha(sql);
  if (!linha) fatalf("[DB] Erro ao contar '{}': {}", tabela, linha.error().texto);
  // A count that returns no row at all is taken as an empty table.
  if (!*linha) return 0;
  // A NULL or non-integer first column also gives 0, so the table is then seeded.
  return (*linha)->inteiro(0).value_or(0);
}

}  // namespace

void criarTabelasWeb(Banco& b) {
  for (const auto& tabela : tabelasWeb()) {
    if (auto r = b.executar(tabela.sql); !r) fatalf("[DB] Erro ao criar tabela '{}': {}", tabela.nome, r.error().texto);
  }
}

void carregarDadosIniciaisWeb(Banco& b, const std::string& senhaAdmin) {
  if (contar(b, consultas::kContarUsuarios, "usuarios") == 0) {
    if (senhaAdmin.empty()) {
      escreverLog(
          "[AVISO] Nenhum usuário cadastrado e ADMIN_PASSWORD não definida: nenhuma conta foi criada. "
          "Defina ADMIN_PASSWORD (no .env ou no ambiente) e reinicie o web para criar o usuário admin.");
    } else {
      // Without the account nobody can log in: the start ends here.
      auto hash = gerarHashSenha(senhaAdmin);
      if (!hash) fatalf("[DB] Erro ao criar o usuário admin: {}", hash.error().texto);
      // The parameters bind in the statement's column order: name, login, the hash (never the
      // plain password), then the level.
      if (auto r = b.executar(consultas::kInserirUsuario, {std::string("Administrator"), std::string("admin"), *hash, 3LL});
          !r)
        fatalf("[DB] Erro ao criar o usuário admin: {}", r.error().texto);
    }
  }
  // The network row is checked on its own, so it is seeded even when no account could be created
  // for lack of a password.
  if (contar(b, consultas::kContarRedes, "networks") == 0) {
    if (auto r = b.executar(consultas::kInserirRede, {std::string("192.168.1.2"), std::string("255.255.252.0"),
                                                      std::string("192.168.0.1"), std::string("192.168.0.204")});
        !r)
      fatalf("[DB] Erro ao gravar a rede padrão: {}", r.error().texto);
  }
}

void prepararBancoWeb(Banco& banco, const std::string& senhaAdmin) {
  criarTabelasWeb(banco);
  carregarDadosIniciaisWeb(banco, senhaAdmin);
  escreverLog("[DB] Conexão e schema web prontos.");
}

std::map<int, int> lerFaixasAtivas(Banco& banco) {
  std::map<int, int> ativas;
  // kFaixasPlaca fills the BETWEEN's upper bound. Rows with either column NULL are skipped, and a
  // repeated lane number keeps the last row read.
  auto r = banco.consultar(consultas::kFaixasAtivas, {kFaixasPlaca}, [&](const Linha& l) {
    auto faixa = l.inteiro(0), ativa = l.inteiro(1);
    if (faixa && ativa) ativas[*faixa] = *ativa;
  });
  if (!r) {
    logf("[ERRO] Falha ao ler tabela faixas_configuracao: {}", r.error().texto);
    // Rows read before the failure may already be in the map, so it is emptied and a partial read
    // gives no lanes.
    ativas.clear();
  }
  return ativas;
}

}  // namespace estacao
