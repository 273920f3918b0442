-- The passages and events tables as the station shipped them before
-- sql/schema.sql narrowed and compressed them: the starting point of the
-- conversion test and of the storage benchmark. One statement per table.
CREATE TABLE leituras_trafego (
  id INT NOT NULL AUTO_INCREMENT, id_mensagem INT NOT NULL DEFAULT 0, numero_faixa INT NOT NULL,
  tempo_velocidade_ms INT NOT NULL, quantidade_eixos INT NOT NULL DEFAULT 0, tempo_ocupacao_ms INT NOT NULL,
  data_hora_registro DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
  consolidado TINYINT NOT NULL DEFAULT 0, ignorado TINYINT NOT NULL DEFAULT 0,
  PRIMARY KEY (id), KEY idx_leituras_pendentes (consolidado, data_hora_registro),
  KEY idx_leituras_faixa (numero_faixa, data_hora_registro), KEY idx_leituras_data (data_hora_registro)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
CREATE TABLE eventos_sistema (
  id INT NOT NULL AUTO_INCREMENT, id_mensagem INT NOT NULL DEFAULT 0, codigo_evento INT NOT NULL,
  data_hora_registro DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP, enviado_servidor TINYINT NOT NULL DEFAULT 0,
  PRIMARY KEY (id), KEY idx_eventos_envio (enviado_servidor), KEY idx_eventos_data (data_hora_registro)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
