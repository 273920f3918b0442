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
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 PAGE_COMPRESSED=1;

CREATE TABLE IF NOT EXISTS eventos_sistema (
  id                 INT NOT NULL AUTO_INCREMENT,
  id_mensagem        SMALLINT UNSIGNED NOT NULL DEFAULT 0,
  codigo_evento      SMALLINT UNSIGNED NOT NULL,
  data_hora_registro DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
  enviado_servidor   TINYINT NOT NULL DEFAULT 0,
  PRIMARY KEY (id),
  KEY idx_eventos_envio (enviado_servidor),
  KEY idx_eventos_data (data_hora_registro)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 PAGE_COMPRESSED=1;

-- A station installed with the earlier, wider layout is converted in place:
-- each table is rebuilt once, only while it still has a column of the old
-- type or lacks the page compression; loading this file again does nothing.
-- In strict mode a value that does not fit the narrow type fails the
-- conversion instead of being cut, so no row is lost or changed.
SET @converter := IF(
  (SELECT COUNT(*) FROM information_schema.COLUMNS
    WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'leituras_trafego' AND DATA_TYPE = 'int'
      AND COLUMN_NAME IN ('id_mensagem', 'numero_faixa', 'tempo_velocidade_ms', 'quantidade_eixos', 'tempo_ocupacao_ms')) > 0
  OR (SELECT CREATE_OPTIONS FROM information_schema.TABLES
       WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'leituras_trafego') NOT LIKE '%page_compressed%',
  'ALTER TABLE leituras_trafego
     MODIFY COLUMN id_mensagem SMALLINT UNSIGNED NOT NULL DEFAULT 0,
     MODIFY COLUMN numero_faixa TINYINT UNSIGNED NOT NULL,
     MODIFY COLUMN tempo_velocidade_ms SMALLINT UNSIGNED NOT NULL,
     MODIFY COLUMN quantidade_eixos TINYINT UNSIGNED NOT NULL DEFAULT 0,
     MODIFY COLUMN tempo_ocupacao_ms SMALLINT UNSIGNED NOT NULL,
     PAGE_COMPRESSED=1',
  'DO 0');
PREPARE converter FROM @converter;
EXECUTE converter;
DEALLOCATE PREPARE converter;

SET @converter := IF(
  (SELECT COUNT(*) FROM information_schema.COLUMNS
    WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'eventos_sistema' AND DATA_TYPE = 'int'
      AND COLUMN_NAME IN ('id_mensagem', 'codigo_evento')) > 0
  OR (SELECT CREATE_OPTIONS FROM information_schema.TABLES
       WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'eventos_sistema') NOT LIKE '%page_compressed%',
  'ALTER TABLE eventos_sistema
     MODIFY COLUMN id_mensagem SMALLINT UNSIGNED NOT NULL DEFAULT 0,
     MODIFY COLUMN codigo_evento SMALLINT UNSIGNED NOT NULL,
     PAGE_COMPRESSED=1',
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
