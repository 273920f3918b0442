// A MariaDB server of one test's own, in a temporary directory (scripts/db.sh
// on a free loopback port), so the test can stop it and start it again on
// the same port without touching the shared test server.
//
// The port stays reserved for the object's life (ReservaPorta): a server
// stopped for a while frees its port, and no other test's server or site may
// take it meanwhile.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "common/banco.h"
#include "tests/apoio/banco_teste.h"
#include "tests/apoio/porta.h"
#include "tests/apoio/processo.h"

namespace estacao {

class ServidorProprio {
 public:
  ServidorProprio();   // started; porta() is 0 when the start failed
  ~ServidorProprio();  // stopped
  int porta() const { return porta_; }
  bool parar();
  bool iniciar();  // again, on the same port and data
  // Freezes the server (SIGSTOP: a stalled SD card: connections stay open,
  // nothing answers; returns once every thread of the server has stopped)
  // and thaws it (SIGCONT). False when it is not running.
  bool congelar();
  bool descongelar();
  // User estacao, database estacao.
  ConfiguracaoBanco config() const;
  std::map<std::string, std::string> ambiente() const;
  // Creates the database estacao and loads sql/schema.sql into it.
  bool carregarSchema();
  // Runs statements with the command-line client (also those a prepared
  // statement cannot carry, such as CREATE TRIGGER).
  bool sql(const std::string& texto);
  // A fresh test database on this server, with the schema (see BancoTeste).
  std::unique_ptr<BancoTeste> banco() const;

 private:
  std::string cliente() const;
  ReservaPorta reserva_;
  DiretorioTemporario dir_;
  int porta_ = 0;
};

}  // namespace estacao
