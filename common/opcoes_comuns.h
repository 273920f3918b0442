// The settings several programs share, declared once; each program's table
// (its opcoes_*.cpp) lists the ones it uses.
#pragma once

#include <algorithm>
#include <array>

#include "common/opcoes.h"

namespace estacao::opcoes {

// The connection texts have type texto and empty defaults, so an unset name reads as an empty
// string and never fails the reading.
inline constexpr Opcao kDbUser{"DB_USER", TipoOpcao::texto, "", "usuário do banco"};
inline constexpr Opcao kDbPass{"DB_PASS", TipoOpcao::texto, "", "senha do banco"};
inline constexpr Opcao kDbHost{"DB_HOST", TipoOpcao::texto, "", "endereço do servidor do banco (TCP)"};
// DB_PORT stays text here; no numeric range is checked.
inline constexpr Opcao kDbPort{"DB_PORT", TipoOpcao::texto, "", "porta TCP do servidor do banco"};
inline constexpr Opcao kDbName{"DB_NAME", TipoOpcao::texto, "", "nome do banco"};
// segundos ignores minimo and maximo, so these designated initializers leave them at 0 and the
// range is always 1 to 86400. recuar makes a bad value keep "5" and log a warning.
inline constexpr Opcao kDbConnectTimeout{.nome = "DB_CONNECT_TIMEOUT",
                                         .tipo = TipoOpcao::segundos,
                                         .padrao = "5",
                                         .ajuda = "segundos para conectar ao banco (login incluído)",
                                         .seInvalida = SeInvalida::recuar};
// Same scheme: a bad value keeps 120 s and logs one [AVISO] line.
inline constexpr Opcao kDbReadTimeout{.nome = "DB_READ_TIMEOUT",
                                      .tipo = TipoOpcao::segundos,
                                      .padrao = "120",
                                      .ajuda = "segundos de espera por cada resposta do banco",
                                      .seInvalida = SeInvalida::recuar};
inline constexpr Opcao kDbWriteTimeout{.nome = "DB_WRITE_TIMEOUT",
                                       .tipo = TipoOpcao::segundos,
                                       .padrao = "30",
                                       .ajuda = "segundos para enviar cada comando ao banco",
                                       .seInvalida = SeInvalida::recuar};

// One table from its parts, in order.
template <std::size_t... N>
constexpr std::array<Opcao, (N + ...)> juntarOpcoes(const std::array<Opcao, N>&... partes) {
  // The size is the sum of the parts' sizes: parts of 8 and 3 give 11 entries. tabela{}
  // value-initializes every entry before the copies.
  std::array<Opcao, (N + ...)> tabela{};
  std::size_t i = 0;
  ((std::copy(partes.begin(), partes.end(), tabela.begin() + i), i += N), ...);
  return tabela;
}

// The database's settings alone, in the order every program reads them.
inline constexpr std::array kOpcoesBanco{kDbUser,           kDbPass,        kDbHost,        kDbPort,
                                         kDbName,           kDbConnectTimeout, kDbReadTimeout, kDbWriteTimeout};

inline constexpr Opcao kAmostrasPath{"AMOSTRAS_PATH", TipoOpcao::texto, "./amostras", "diretório dos arquivos de amostra"};
inline constexpr Opcao kSerialDevice{"SERIAL_DEVICE", TipoOpcao::texto, "/dev/ttyS1", "linha serial da placa base"};
// The default splits by dividir into four words: sudo, shutdown, -h, now.
inline constexpr Opcao kComandoDesligar{"COMANDO_DESLIGAR", TipoOpcao::comando, "sudo shutdown -h now",
                                        "comando que desliga a estação"};

// A decimal with the default parar: an out-of-range text such as "150" stops the program at start.
inline constexpr Opcao kDiscoAvisoPct{.nome = "DISCO_AVISO_PCT",
                                      .tipo = TipoOpcao::decimal,
                                      .padrao = "15",
                                      .ajuda = "porcentagem livre do cartão abaixo da qual há aviso (evento 110)",
                                      .minimo = 0,
                                      .maximo = 100};
// The default of 5 sits below DISCO_AVISO_PCT's default of 15.
inline constexpr Opcao kDiscoLimpezaPct{.nome = "DISCO_LIMPEZA_PCT",
                                        .tipo = TipoOpcao::decimal,
                                        .padrao = "5",
                                        .ajuda = "porcentagem livre abaixo da qual as passagens entregues mais antigas saem (evento 111)",
                                        .minimo = 0,
                                        .maximo = 100};
// Type texto, so any text is accepted without checking that the path exists.
inline constexpr Opcao kDiscoDadosPath{"DISCO_DADOS_PATH", TipoOpcao::texto, "",
                                       "diretório de dados do banco visto desta máquina (vazio: o @@datadir do servidor local)"};

}  // namespace estacao::opcoes
