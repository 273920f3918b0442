// A MariaDB server of one test's own, in a temporary directory (scripts/db.sh
// on a free loopback port), so the test can stop it and start it again on
// the same port without touching the shared test server.
//
// Such servers run one at a time, machine-wide for the user (a lock file held
// for the object's life, the same one the collector's program tests take): a
// server stopped for a while frees its port, and another test's server
// starting meanwhile could take it.
#pragma once

#include <map>
#include <string>

#include "common/banco.h"
#include "tests/apoio/processo.h"

class ServidorProprio {
 public:
  ServidorProprio();   // started; porta() is 0 when the start failed
  ~ServidorProprio();  // stopped
  int porta() const { return porta_; }
  bool parar();
  bool iniciar();  // again, on the same port and data
  // User estacao, database estacao.
  ConfigBanco config() const;
  std::map<std::string, std::string> ambiente() const;
  // Creates the database estacao and loads sql/schema.sql into it.
  bool carregarSchema();
  // Runs statements with the command-line client (also those a prepared
  // statement cannot carry, such as CREATE TRIGGER).
  bool sql(const std::string& texto);

 private:
  std::string cliente() const;
  int trava_ = -1;
  DiretorioTemporario dir_;
  int porta_ = 0;
};
