// sql/schema.sql loaded onto a database of the earlier, wider layout of
// passages and events: every row and value survives, the tables end up
// narrow and page-compressed, and loading the file again changes nothing.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/apoio/banco_teste.h"

using namespace estacao;

namespace {

std::string texto(const char* arquivo) {
  std::ifstream f(caminhoFonte(arquivo));
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::string esquema() { return texto("sql/schema.sql"); }

// The earlier layout of passages and events (shared with the storage benchmark).
std::string layoutAntigo() { return texto("tests/apoio/layout_antigo.sql"); }

// Every value of both tables, in id order, as one text.
std::string conteudo(BancoTeste& db) {
  return db.valor(
             "SELECT GROUP_CONCAT(CONCAT_WS(',', id, id_mensagem, numero_faixa, tempo_velocidade_ms, quantidade_eixos, "
             "tempo_ocupacao_ms, data_hora_registro, consolidado, ignorado) ORDER BY id SEPARATOR ';') FROM leituras_trafego") +
         "|" +
         db.valor("SELECT GROUP_CONCAT(CONCAT_WS(',', id, id_mensagem, codigo_evento, data_hora_registro, enviado_servidor) "
                  "ORDER BY id SEPARATOR ';') FROM eventos_sistema");
}

std::string tipos(BancoTeste& db, const char* tabela) {
  return db.valor(std::string("SELECT GROUP_CONCAT(COLUMN_NAME, ' ', COLUMN_TYPE ORDER BY ORDINAL_POSITION) "
                              "FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = '") +
                  tabela + "'");
}

TEST(Esquema, LayoutAntigoConvertidoSemPerderLinhas) {
  BancoTeste db(false);
  db.sql(layoutAntigo());
  // The extremes the frames can carry, and an ordinary row.
  db.sql("INSERT INTO leituras_trafego (id_mensagem, numero_faixa, tempo_velocidade_ms, quantidade_eixos, tempo_ocupacao_ms, "
         "data_hora_registro, consolidado, ignorado) VALUES "
         "(65535, 8, 65535, 255, 65535, '2025-03-05 10:00:00', 1, 1), (0, 0, 1, 0, 1, '2025-03-05 10:00:01', 0, 0), "
         "(256, 3, 180, 2, 200, '2025-03-05 10:00:02', 1, 0)");
  db.sql("INSERT INTO eventos_sistema (id_mensagem, codigo_evento, data_hora_registro, enviado_servidor) VALUES "
         "(65535, 255, '2025-03-05 10:00:00', 1), (0, 104, '2025-03-05 10:00:01', 0)");
  std::string antes = conteudo(db);

  db.sql(esquema());
  EXPECT_EQ(conteudo(db), antes);
  EXPECT_EQ(tipos(db, "leituras_trafego"),
            "id int(11),id_mensagem smallint(5) unsigned,numero_faixa tinyint(3) unsigned,"
            "tempo_velocidade_ms smallint(5) unsigned,quantidade_eixos tinyint(3) unsigned,"
            "tempo_ocupacao_ms smallint(5) unsigned,data_hora_registro datetime,consolidado tinyint(4),ignorado tinyint(4)");
  EXPECT_EQ(tipos(db, "eventos_sistema"),
            "id int(11),id_mensagem smallint(5) unsigned,codigo_evento smallint(5) unsigned,"
            "data_hora_registro datetime,enviado_servidor tinyint(4)");
  const std::string compressaoNivel1 =
      "SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() "
      "AND TABLE_NAME IN ('leituras_trafego', 'eventos_sistema') AND CREATE_OPTIONS LIKE '%page_compressed%' "
      "AND CREATE_OPTIONS LIKE '%page_compression_level%''1''%'";
  EXPECT_EQ(db.contar(compressaoNivel1), 2);

  // A station of the first compressed layout (the server's default level) is
  // brought to level 1, its rows unchanged.
  db.sql("ALTER TABLE leituras_trafego PAGE_COMPRESSION_LEVEL=DEFAULT");
  db.sql("ALTER TABLE eventos_sistema PAGE_COMPRESSION_LEVEL=DEFAULT");
  ASSERT_EQ(db.contar(compressaoNivel1), 0);
  db.sql(esquema());
  EXPECT_EQ(db.contar(compressaoNivel1), 2);
  EXPECT_EQ(conteudo(db), antes);
  EXPECT_EQ(db.contar("SELECT DISTINCT INDEX_NAME FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = DATABASE() "
                      "AND TABLE_NAME = 'leituras_trafego'"),
            4);

  // A second load is harmless: the tables are not rebuilt (their creation
  // time stays) and nothing changes.
  std::string criadas = db.valor(
      "SELECT GROUP_CONCAT(CREATE_TIME ORDER BY TABLE_NAME) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() "
      "AND TABLE_NAME IN ('leituras_trafego', 'eventos_sistema')");
  db.sql("DO SLEEP(1.1)");  // creation times have whole seconds: a rebuild would move them
  db.sql(esquema());
  EXPECT_EQ(conteudo(db), antes);
  EXPECT_EQ(db.valor("SELECT GROUP_CONCAT(CREATE_TIME ORDER BY TABLE_NAME) FROM information_schema.TABLES "
                     "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME IN ('leituras_trafego', 'eventos_sistema')"),
            criadas);
}

TEST(Esquema, ValorForaDaFaixaEstreitaRecusadoSemCorte) {
  // The narrow columns never cut a value: what does not fit is refused.
  BancoTeste db;
  struct Caso {
    const char* colunas;
    const char* valores;
  };
  const Caso casos[] = {
      {"numero_faixa, tempo_velocidade_ms, tempo_ocupacao_ms", "256, 1, 1"},
      {"numero_faixa, tempo_velocidade_ms, tempo_ocupacao_ms", "1, 65536, 1"},
      {"numero_faixa, tempo_velocidade_ms, tempo_ocupacao_ms, id_mensagem", "1, 1, 1, 65536"},
      {"numero_faixa, tempo_velocidade_ms, tempo_ocupacao_ms, quantidade_eixos", "1, 1, 1, 256"},
  };
  for (const auto& c : casos) {
    auto r = db.banco().executar(std::string("INSERT INTO leituras_trafego (") + c.colunas + ") VALUES (" + c.valores + ")");
    EXPECT_FALSE(r) << c.valores;
  }
  EXPECT_EQ(db.contar("SELECT id FROM leituras_trafego"), 0);
}

}  // namespace
