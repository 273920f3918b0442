// The site's two tables: defined once, in sql/web.sql, whose text the program
// carries; created on a real database, again without harm on the next start.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/apoio/banco_teste.h"
#include "web/site/banco_web.h"
#include "web/site/esquema_web.h"

using namespace estacao;

TEST(EsquemaWeb, OTextoEmbutidoEOArquivoDeSql) {
  std::ifstream f(caminhoFonte("sql/web.sql"), std::ios::binary);
  ASSERT_TRUE(f);
  std::stringstream ss;
  ss << f.rdbuf();
  EXPECT_EQ(textoEsquemaWeb(), ss.str());
  auto tabelas = tabelasWeb();
  ASSERT_EQ(tabelas.size(), 2u);
  EXPECT_EQ(tabelas[0].nome, "usuarios");
  EXPECT_EQ(tabelas[1].nome, "networks");
  for (const auto& t : tabelas) {
    EXPECT_TRUE(t.sql.starts_with("CREATE TABLE IF NOT EXISTS " + t.nome + " (")) << t.sql;
    EXPECT_TRUE(t.sql.ends_with(")")) << t.sql;
    EXPECT_EQ(t.sql.find("--"), std::string::npos) << t.sql;
  }
}

TEST(EsquemaWeb, CriaAsTabelasESemeiaUmaVez) {
  BancoTeste banco(false);
  for (int vez = 0; vez < 2; ++vez) {
    criarTabelasWeb(banco.banco());
    carregarDadosIniciaisWeb(banco.banco(), "segredo");
  }
  EXPECT_EQ(banco.contar("SELECT login FROM usuarios WHERE login = 'admin' AND nivel = 3"), 1);
  EXPECT_EQ(banco.valor("SELECT CONCAT_WS(' ', ip, netmask, gateway, cdn_central) FROM networks"),
            "192.168.1.2 255.255.252.0 192.168.0.1 192.168.0.204");
  // The column defaults come from the file.
  banco.sql("INSERT INTO networks () VALUES ()");
  EXPECT_EQ(banco.valor("SELECT cdn_central FROM networks ORDER BY id DESC LIMIT 1"), "central.invalid/api/telemetria");
}
