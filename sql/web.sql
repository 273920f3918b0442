-- The administration site's own tables. The web program creates them at start
-- from this text (embedded when it is built); each statement may run again.

CREATE TABLE IF NOT EXISTS usuarios (
  id INT AUTO_INCREMENT PRIMARY KEY,
  nome VARCHAR(50),
  login VARCHAR(25) UNIQUE NOT NULL,
  senha VARCHAR(100) NOT NULL,
  nivel TINYINT(1) DEFAULT 1
);

-- The central address default is a placeholder that can never resolve; the
-- installation or the network page sets the real one.
CREATE TABLE IF NOT EXISTS networks (
  id INT AUTO_INCREMENT PRIMARY KEY,
  ip VARCHAR(15) NOT NULL DEFAULT '192.168.1.2',
  netmask VARCHAR(15) NOT NULL DEFAULT '255.255.255.0',
  gateway VARCHAR(15) NOT NULL DEFAULT '192.168.1.1',
  cdn_central VARCHAR(100) NOT NULL DEFAULT 'central.invalid/api/telemetria'
);
