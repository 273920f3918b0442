-- Tables of the station's database that no program creates. Loading this file
-- again is harmless: tables are created only when absent and seed rows are
-- inserted only when their key is free.
--
-- Insertion times come from the server's clock in its own zone (time_zone
-- SYSTEM), which must be the zone of the programs.

-- Passages and events are by far the largest tables (a busy site keeps some
-- 70 million passages a year), so they are stored lean: columns no wider than
-- the values the base board's frames carry (lane and axle count 8 bits,
-- message number and times 16 bits unsigned), and pages compressed on disk.
-- Each index serves a query: `idx_leituras_pendentes` the samplers' oldest
-- pending passage, `idx_leituras_data` the window reads, the retention and the
-- disk budget's pruning, `idx_leituras_faixa` the newest passage per lane of
-- the dashboard.
CREATE TABLE IF NOT EXISTS leituras_trafego (
  id                  INT NOT NULL AUTO_INCREMENT,
  id_mensagem         SMALLINT UNSIGNED NOT NULL DEFAULT 0,
  numero_faixa        TINYINT UNSIGNED NOT NULL,
  tempo_velocidade_ms SMALLINT UNSIGNED NOT NULL,
  quantidade_eixos    TINYINT UNSIGNED NOT NULL DEFAULT 0,
  tempo_ocupacao_ms   SMALLINT UNSIGNED NOT NULL,
  data_hora_registro  DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
  consolidado         TINYINT NOT NULL DEFAULT 0,
  ignorado            TINYINT NOT NULL DEFAULT 0,
  PRIMARY KEY (id),
  KEY idx_leituras_pendentes (consolidado, data_hora_registro),
  KEY idx_leituras_faixa (numero_faixa, data_hora_registro),
  KEY idx_leituras_data (data_hora_registro)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 PAGE_COMPRESSED=1 PAGE_COMPRESSION_LEVEL=1;

CREATE TABLE IF NOT EXISTS eventos_sistema (
  id                 INT NOT NULL AUTO_INCREMENT,
  id_mensagem        SMALLINT UNSIGNED NOT NULL DEFAULT 0,
  codigo_evento      SMALLINT UNSIGNED NOT NULL,
  data_hora_registro DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
  enviado_servidor   TINYINT NOT NULL DEFAULT 0,
  PRIMARY KEY (id),
  KEY idx_eventos_envio (enviado_servidor),
  KEY idx_eventos_data (data_hora_registro)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 PAGE_COMPRESSED=1 PAGE_COMPRESSION_LEVEL=1;

-- A station installed with the earlier, wider layout is converted in place:
-- each table is rebuilt once, only while it still has a column of the old
-- type or lacks the page compression at level 1 (the cheapest to write, and
-- the smallest here); loading this file again does nothing.
-- In strict mode a value that does not fit the narrow type fails the
-- conversion instead of being cut, so no row is lost or changed.
SET @converter := IF(
  (SELECT COUNT(*) FROM information_schema.COLUMNS
    WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'leituras_trafego' AND DATA_TYPE = 'int'
      AND COLUMN_NAME IN ('id_mensagem', 'numero_faixa', 'tempo_velocidade_ms', 'quantidade_eixos', 'tempo_ocupacao_ms')) > 0
  OR (SELECT CREATE_OPTIONS FROM information_schema.TABLES
       WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'leituras_trafego') NOT LIKE '%page_compression_level%''1''%',
  'ALTER TABLE leituras_trafego
     MODIFY COLUMN id_mensagem SMALLINT UNSIGNED NOT NULL DEFAULT 0,
     MODIFY COLUMN numero_faixa TINYINT UNSIGNED NOT NULL,
     MODIFY COLUMN tempo_velocidade_ms SMALLINT UNSIGNED NOT NULL,
     MODIFY COLUMN quantidade_eixos TINYINT UNSIGNED NOT NULL DEFAULT 0,
     MODIFY COLUMN tempo_ocupacao_ms SMALLINT UNSIGNED NOT NULL,
     PAGE_COMPRESSED=1 PAGE_COMPRESSION_LEVEL=1',
  'DO 0');
PREPARE converter FROM @converter;
EXECUTE converter;
DEALLOCATE PREPARE converter;

SET @converter := IF(
  (SELECT COUNT(*) FROM information_schema.COLUMNS
    WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'eventos_sistema' AND DATA_TYPE = 'int'
      AND COLUMN_NAME IN ('id_mensagem', 'codigo_evento')) > 0
  OR (SELECT CREATE_OPTIONS FROM information_schema.TABLES
       WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'eventos_sistema') NOT LIKE '%page_compression_level%''1''%',
  'ALTER TABLE eventos_sistema
     MODIFY COLUMN id_mensagem SMALLINT UNSIGNED NOT NULL DEFAULT 0,
     MODIFY COLUMN codigo_evento SMALLINT UNSIGNED NOT NULL,
     PAGE_COMPRESSED=1 PAGE_COMPRESSION_LEVEL=1',
  'DO 0');
PREPARE converter FROM @converter;
EXECUTE converter;
DEALLOCATE PREPARE converter;

CREATE TABLE IF NOT EXISTS dicionario_eventos (
  codigo    INT NOT NULL,
  descricao VARCHAR(255) NOT NULL,
  PRIMARY KEY (codigo)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS configuracoes_sistema (
  id                    INT NOT NULL,
  id_equipamento        INT NULL DEFAULT 0,
  tempo_amostra_minutos INT NULL DEFAULT 15,
  alarme_porta_segundos INT NULL DEFAULT 0,
  usa_piezo             INT NULL DEFAULT 0,
  solicita_desligamento INT NOT NULL DEFAULT 0,
  fator_me40            INT NULL DEFAULT 100,
  fator_40_60           INT NULL DEFAULT 100,
  fator_60_80           INT NULL DEFAULT 100,
  fator_80_100          INT NULL DEFAULT 100,
  fator_100_120         INT NULL DEFAULT 100,
  fator_120_140         INT NULL DEFAULT 100,
  fator_ma140           INT NULL DEFAULT 100,
  PRIMARY KEY (id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS amostras_geradas (
  id                INT NOT NULL AUTO_INCREMENT,
  nome_arquivo      VARCHAR(64) NOT NULL,
  data_hora_janela  DATETIME NOT NULL,
  enviado_servidor  TINYINT NOT NULL DEFAULT 0,
  data_hora_criacao DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (id),
  KEY idx_amostras_janela (data_hora_janela),
  KEY idx_amostras_envio (enviado_servidor),
  KEY idx_amostras_criacao (data_hora_criacao)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS faixas_configuracao (
  numero_faixa      INT NOT NULL,
  esta_ativa        INT NULL DEFAULT 1,
  distancia_laco_cm INT NULL DEFAULT 400,
  faixa_virtual     INT NULL DEFAULT 0,
  sentido_fluxo     INT NULL DEFAULT 0,
  PRIMARY KEY (numero_faixa)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS categorias_veiculo (
  id                 INT NOT NULL,
  descricao          VARCHAR(60) NOT NULL DEFAULT '',
  comprimento_min_cm INT NOT NULL,
  comprimento_max_cm INT NOT NULL,
  valida_eixos       INT NOT NULL DEFAULT 0,
  PRIMARY KEY (id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- How far the collector's writer has come: every frame received before
-- `recebido_ate` is stored. One row (id 1), kept by whichever collector runs;
-- it advances as the write queue drains and is refreshed every few seconds
-- while the line is quiet, so `atualizado_em` also tells that the collector
-- is alive. Both times are the collector's local wall-clock time. The
-- samplers close a window only once its end is at or before `recebido_ate`.
CREATE TABLE IF NOT EXISTS progresso_coletor (
  id            TINYINT UNSIGNED NOT NULL,
  recebido_ate  DATETIME(3) NOT NULL,
  atualizado_em DATETIME(3) NOT NULL,
  PRIMARY KEY (id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
-- `sequencia_gravada`: the sequence of the last record the collector's writer
-- committed, written in the same transaction as the rows, so records replayed
-- from the collector's spool after a crash are never stored twice.
ALTER TABLE progresso_coletor ADD COLUMN IF NOT EXISTS sequencia_gravada BIGINT UNSIGNED NOT NULL DEFAULT 0;

-- The disk budget's view of the card, one row (id 1) kept by the uploader
-- every few minutes: free and total bytes of the database's data directory
-- and of the samples directory
-- (NULL when unknown), whether free space is below the warning share
-- (`em_aviso`) and whether the card is full with nothing left to prune
-- (`cheio`); once a day the growth of the last day and the days left until
-- the card is full (NULL without growth). Times are the server's local time.
CREATE TABLE IF NOT EXISTS estado_disco (
  id                         TINYINT UNSIGNED NOT NULL,
  livre_dados_bytes          BIGINT NULL,
  total_dados_bytes          BIGINT NULL,
  livre_amostras_bytes       BIGINT NULL,
  total_amostras_bytes       BIGINT NULL,
  em_aviso                   TINYINT NOT NULL DEFAULT 0,
  cheio                      TINYINT NOT NULL DEFAULT 0,
  crescimento_dados_bytes    BIGINT NULL,
  crescimento_amostras_bytes BIGINT NULL,
  dias_ate_cheio             INT NULL,
  projetado_em               DATETIME NULL,
  atualizado_em              DATETIME NOT NULL,
  PRIMARY KEY (id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- The single settings row: 15-minute windows, no shutdown request, neutral
-- speed-band factors (percent).
INSERT IGNORE INTO configuracoes_sistema
  (id, id_equipamento, tempo_amostra_minutos, alarme_porta_segundos, usa_piezo, solicita_desligamento,
   fator_me40, fator_40_60, fator_60_80, fator_80_100, fator_100_120, fator_120_140, fator_ma140)
VALUES (1, 1, 15, 60, 0, 0, 100, 100, 100, 100, 100, 100, 100);

-- Length classes (exclusive lower bound, inclusive upper bound, cm), matched in id order.
INSERT IGNORE INTO categorias_veiculo (id, descricao, comprimento_min_cm, comprimento_max_cm, valida_eixos) VALUES
  (1, 'Motocicleta',                  0,  250, 0),
  (2, 'Automóvel',                  250,  550, 0),
  (3, 'Utilitário / caminhonete',   550,  750, 0),
  (4, 'Caminhão / ônibus',          750, 1400, 0),
  (5, 'Carreta / bitrem',          1400, 3000, 0);

-- Event texts: the base board's codes (1 to 9, and 0 for a frame without a
-- code), the codes the administration site records (101, 102, 104) and the
-- uploader's disk budget (110, 111).
INSERT IGNORE INTO dicionario_eventos (codigo, descricao) VALUES
  (0,   'Evento da placa base sem código'),
  (1,   'Placa base reiniciada'),
  (2,   'Falha no laço indutivo'),
  (3,   'Laço indutivo restabelecido'),
  (4,   'Porta do gabinete aberta'),
  (5,   'Porta do gabinete fechada'),
  (6,   'Falta de energia da rede'),
  (7,   'Energia da rede restabelecida'),
  (8,   'Bateria baixa'),
  (9,   'Temperatura do gabinete elevada'),
  (101, 'Histórico de amostras e passagens apagado pelo operador'),
  (102, 'Histórico de ocorrências apagado pelo operador'),
  (104, 'Reinício do equipamento solicitado pelo operador'),
  (110, 'Pouco espaço livre no cartão de memória'),
  (111, 'Passagens antigas removidas por falta de espaço no cartão');

-- Lane health as the collector judges it: one row per active lane with its
-- state ("ok", "sem passagens", "tagarela", "travado", "sem variação"), when
-- that state began and when the collector last wrote the row (at each change
-- and at least once a minute, so a stale row tells that no collector judges).
CREATE TABLE IF NOT EXISTS saude_faixas (
  numero_faixa  TINYINT UNSIGNED NOT NULL,
  estado        VARCHAR(20) NOT NULL,
  desde         DATETIME NOT NULL,
  atualizado_em DATETIME NOT NULL,
  PRIMARY KEY (numero_faixa)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Event texts of lane health: code 200 + (lane − 1) × 12 + (check − 1) × 3 +
-- kind, with the checks no hits, chatter, locked on and no change, and the
-- kinds begin, still going (every hour) and end.
INSERT IGNORE INTO dicionario_eventos (codigo, descricao) VALUES
  (200, 'Faixa 1: laço sem passagens — início'),
  (201, 'Faixa 1: laço sem passagens — continua'),
  (202, 'Faixa 1: laço sem passagens — fim'),
  (203, 'Faixa 1: laço tagarela (contagens em excesso) — início'),
  (204, 'Faixa 1: laço tagarela (contagens em excesso) — continua'),
  (205, 'Faixa 1: laço tagarela (contagens em excesso) — fim'),
  (206, 'Faixa 1: laço travado (ocupação contínua) — início'),
  (207, 'Faixa 1: laço travado (ocupação contínua) — continua'),
  (208, 'Faixa 1: laço travado (ocupação contínua) — fim'),
  (209, 'Faixa 1: laço sem variação nas leituras — início'),
  (210, 'Faixa 1: laço sem variação nas leituras — continua'),
  (211, 'Faixa 1: laço sem variação nas leituras — fim'),
  (212, 'Faixa 2: laço sem passagens — início'),
  (213, 'Faixa 2: laço sem passagens — continua'),
  (214, 'Faixa 2: laço sem passagens — fim'),
  (215, 'Faixa 2: laço tagarela (contagens em excesso) — início'),
  (216, 'Faixa 2: laço tagarela (contagens em excesso) — continua'),
  (217, 'Faixa 2: laço tagarela (contagens em excesso) — fim'),
  (218, 'Faixa 2: laço travado (ocupação contínua) — início'),
  (219, 'Faixa 2: laço travado (ocupação contínua) — continua'),
  (220, 'Faixa 2: laço travado (ocupação contínua) — fim'),
  (221, 'Faixa 2: laço sem variação nas leituras — início'),
  (222, 'Faixa 2: laço sem variação nas leituras — continua'),
  (223, 'Faixa 2: laço sem variação nas leituras — fim'),
  (224, 'Faixa 3: laço sem passagens — início'),
  (225, 'Faixa 3: laço sem passagens — continua'),
  (226, 'Faixa 3: laço sem passagens — fim'),
  (227, 'Faixa 3: laço tagarela (contagens em excesso) — início'),
  (228, 'Faixa 3: laço tagarela (contagens em excesso) — continua'),
  (229, 'Faixa 3: laço tagarela (contagens em excesso) — fim'),
  (230, 'Faixa 3: laço travado (ocupação contínua) — início'),
  (231, 'Faixa 3: laço travado (ocupação contínua) — continua'),
  (232, 'Faixa 3: laço travado (ocupação contínua) — fim'),
  (233, 'Faixa 3: laço sem variação nas leituras — início'),
  (234, 'Faixa 3: laço sem variação nas leituras — continua'),
  (235, 'Faixa 3: laço sem variação nas leituras — fim'),
  (236, 'Faixa 4: laço sem passagens — início'),
  (237, 'Faixa 4: laço sem passagens — continua'),
  (238, 'Faixa 4: laço sem passagens — fim'),
  (239, 'Faixa 4: laço tagarela (contagens em excesso) — início'),
  (240, 'Faixa 4: laço tagarela (contagens em excesso) — continua'),
  (241, 'Faixa 4: laço tagarela (contagens em excesso) — fim'),
  (242, 'Faixa 4: laço travado (ocupação contínua) — início'),
  (243, 'Faixa 4: laço travado (ocupação contínua) — continua'),
  (244, 'Faixa 4: laço travado (ocupação contínua) — fim'),
  (245, 'Faixa 4: laço sem variação nas leituras — início'),
  (246, 'Faixa 4: laço sem variação nas leituras — continua'),
  (247, 'Faixa 4: laço sem variação nas leituras — fim'),
  (248, 'Faixa 5: laço sem passagens — início'),
  (249, 'Faixa 5: laço sem passagens — continua'),
  (250, 'Faixa 5: laço sem passagens — fim'),
  (251, 'Faixa 5: laço tagarela (contagens em excesso) — início'),
  (252, 'Faixa 5: laço tagarela (contagens em excesso) — continua'),
  (253, 'Faixa 5: laço tagarela (contagens em excesso) — fim'),
  (254, 'Faixa 5: laço travado (ocupação contínua) — início'),
  (255, 'Faixa 5: laço travado (ocupação contínua) — continua'),
  (256, 'Faixa 5: laço travado (ocupação contínua) — fim'),
  (257, 'Faixa 5: laço sem variação nas leituras — início'),
  (258, 'Faixa 5: laço sem variação nas leituras — continua'),
  (259, 'Faixa 5: laço sem variação nas leituras — fim'),
  (260, 'Faixa 6: laço sem passagens — início'),
  (261, 'Faixa 6: laço sem passagens — continua'),
  (262, 'Faixa 6: laço sem passagens — fim'),
  (263, 'Faixa 6: laço tagarela (contagens em excesso) — início'),
  (264, 'Faixa 6: laço tagarela (contagens em excesso) — continua'),
  (265, 'Faixa 6: laço tagarela (contagens em excesso) — fim'),
  (266, 'Faixa 6: laço travado (ocupação contínua) — início'),
  (267, 'Faixa 6: laço travado (ocupação contínua) — continua'),
  (268, 'Faixa 6: laço travado (ocupação contínua) — fim'),
  (269, 'Faixa 6: laço sem variação nas leituras — início'),
  (270, 'Faixa 6: laço sem variação nas leituras — continua'),
  (271, 'Faixa 6: laço sem variação nas leituras — fim'),
  (272, 'Faixa 7: laço sem passagens — início'),
  (273, 'Faixa 7: laço sem passagens — continua'),
  (274, 'Faixa 7: laço sem passagens — fim'),
  (275, 'Faixa 7: laço tagarela (contagens em excesso) — início'),
  (276, 'Faixa 7: laço tagarela (contagens em excesso) — continua'),
  (277, 'Faixa 7: laço tagarela (contagens em excesso) — fim'),
  (278, 'Faixa 7: laço travado (ocupação contínua) — início'),
  (279, 'Faixa 7: laço travado (ocupação contínua) — continua'),
  (280, 'Faixa 7: laço travado (ocupação contínua) — fim'),
  (281, 'Faixa 7: laço sem variação nas leituras — início'),
  (282, 'Faixa 7: laço sem variação nas leituras — continua'),
  (283, 'Faixa 7: laço sem variação nas leituras — fim'),
  (284, 'Faixa 8: laço sem passagens — início'),
  (285, 'Faixa 8: laço sem passagens — continua'),
  (286, 'Faixa 8: laço sem passagens — fim'),
  (287, 'Faixa 8: laço tagarela (contagens em excesso) — início'),
  (288, 'Faixa 8: laço tagarela (contagens em excesso) — continua'),
  (289, 'Faixa 8: laço tagarela (contagens em excesso) — fim'),
  (290, 'Faixa 8: laço travado (ocupação contínua) — início'),
  (291, 'Faixa 8: laço travado (ocupação contínua) — continua'),
  (292, 'Faixa 8: laço travado (ocupação contínua) — fim'),
  (293, 'Faixa 8: laço sem variação nas leituras — início'),
  (294, 'Faixa 8: laço sem variação nas leituras — continua'),
  (295, 'Faixa 8: laço sem variação nas leituras — fim');
-- Delivery to the central server, one row per delivery job ('status',
-- 'eventos', 'amostras'), rewritten by the uploader after each run: the job's
-- interval, when it last delivered, when it last failed and with what error
-- (kept after a later success), whether its latest run failed, and how many
-- items still wait. Times are the server's local time.
CREATE TABLE IF NOT EXISTS saude_envio (
  tarefa             VARCHAR(20) NOT NULL,
  intervalo_segundos INT NOT NULL,
  ultimo_sucesso     DATETIME NULL,
  ultima_falha       DATETIME NULL,
  erro               VARCHAR(1000) NULL,
  falhou             TINYINT NOT NULL DEFAULT 0,
  pendentes          INT NOT NULL DEFAULT 0,
  atualizado_em      DATETIME NOT NULL,
  PRIMARY KEY (tarefa)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- The events page filters by kind over a period, newest first: without this
-- index a kind that is rare or absent in the period walks every event of it
-- (about 1 s for a million events; see bench/web_ocorrencias).
CREATE INDEX IF NOT EXISTS idx_eventos_codigo ON eventos_sistema (codigo_evento, data_hora_registro);

-- Requests of the site to the uploader, carried out at once beside the
-- schedule: 'testar' posts a status now, 'enviar' runs the events and samples
-- jobs now. The site inserts the row; the uploader looks for rows not yet
-- taken every 2 s, takes one (atendido_em), and writes its outcome as a JSON
-- object into resultado (concluido_em). A row nobody took within 60 s is
-- closed as expired; rows older than a day are deleted.
CREATE TABLE IF NOT EXISTS pedidos_central (
  id           INT NOT NULL AUTO_INCREMENT,
  acao         VARCHAR(20) NOT NULL,
  pedido_em    DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
  atendido_em  DATETIME NULL,
  concluido_em DATETIME NULL,
  resultado    TEXT NULL,
  PRIMARY KEY (id),
  KEY idx_pedidos_central_atendido (atendido_em)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Where the station stands, for the printed daily report: one row (id 1),
-- written from the report page; every field free text, empty until filled.
CREATE TABLE IF NOT EXISTS local_estacao (
  id         TINYINT UNSIGNED NOT NULL,
  rodovia    VARCHAR(60) NOT NULL DEFAULT '',
  km         VARCHAR(20) NOT NULL DEFAULT '',
  municipio  VARCHAR(60) NOT NULL DEFAULT '',
  uf         VARCHAR(2) NOT NULL DEFAULT '',
  sentidos   VARCHAR(120) NOT NULL DEFAULT '',
  PRIMARY KEY (id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
