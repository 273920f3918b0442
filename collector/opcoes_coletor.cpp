#include "collector/opcoes_coletor.h"

#include <array>

#include "collector/configuracao_coletor.h"
#include "common/opcoes_comuns.h"

namespace estacao {

namespace {

using namespace opcoes;

constexpr Opcao kGpioRoot{"GPIO_ROOT", TipoOpcao::texto, kRaizGpioPadrao, "raiz GPIO do sysfs (LEDs de dados e de falha da serial)"};
constexpr Opcao kDebugSerial{"DEBUG_SERIAL", TipoOpcao::booleano, "false", "registra no log cada quadro de passagem"};
constexpr Opcao kColetorSpool{"COLETOR_SPOOL", TipoOpcao::texto, kSpoolPadrao,
                              "arquivo dos registros ainda não gravados no banco (o diretório é criado)"};

// The lane-health thresholds (collector/configuracao_saude.h).
constexpr Opcao kSaudeDia{.nome = "SAUDE_SEM_PASSAGENS_DIA_MIN",
                          .tipo = TipoOpcao::duracao,
                          .padrao = "240",
                          .ajuda = "minutos sem passagem para \"sem passagens\" das 06:00 às 22:00",
                          .minimo = 1,
                          .seInvalida = SeInvalida::recuar,
                          .unidade = 60};
constexpr Opcao kSaudeNoite{.nome = "SAUDE_SEM_PASSAGENS_NOITE_MIN",
                            .tipo = TipoOpcao::duracao,
                            .padrao = "480",
                            .ajuda = "minutos sem passagem para \"sem passagens\" à noite",
                            .minimo = 1,
                            .seInvalida = SeInvalida::recuar,
                            .unidade = 60};
constexpr Opcao kSaudeTagarelaVeiculos{.nome = "SAUDE_TAGARELA_VEICULOS",
                                       .tipo = TipoOpcao::inteiro,
                                       .padrao = "38",
                                       .ajuda = "passagens num intervalo de 30 s que contam como \"tagarela\"",
                                       .minimo = 1,
                                       .maximo = 100000,
                                       .seInvalida = SeInvalida::recuar};
constexpr Opcao kSaudeTagarelaS{.nome = "SAUDE_TAGARELA_S",
                                .tipo = TipoOpcao::duracao,
                                .padrao = "30",
                                .ajuda = "segundos que a tagarelice deve passar para \"tagarela\"",
                                .minimo = 0,
                                .seInvalida = SeInvalida::recuar,
                                .unidade = 1};
constexpr Opcao kSaudeTravado{.nome = "SAUDE_TRAVADO_S",
                              .tipo = TipoOpcao::duracao,
                              .padrao = "120",
                              .ajuda = "segundos de ocupação total para \"travado\"",
                              .minimo = 1,
                              .seInvalida = SeInvalida::recuar,
                              .unidade = 1};
constexpr Opcao kSaudeSemVariacao{.nome = "SAUDE_SEM_VARIACAO_H",
                                  .tipo = TipoOpcao::duracao,
                                  .padrao = "24",
                                  .ajuda = "horas de leituras idênticas para \"sem variação\"",
                                  .minimo = 1,
                                  .seInvalida = SeInvalida::recuar,
                                  .unidade = 3600};
constexpr Opcao kSaudeRepeticao{.nome = "SAUDE_REPETICAO_MIN",
                                .tipo = TipoOpcao::duracao,
                                .padrao = "60",
                                .ajuda = "minutos entre avisos de uma falha de faixa que continua",
                                .minimo = 1,
                                .seInvalida = SeInvalida::recuar,
                                .unidade = 60};

constexpr std::array kTabelaCollector{kSerialDevice,   kGpioRoot,       kDebugSerial,      kColetorSpool,
                                      kDbUser,         kDbPass,         kDbHost,           kDbPort,
                                      kDbName,         kDbConnectTimeout, kDbReadTimeout,  kDbWriteTimeout,
                                      kSaudeDia,       kSaudeNoite,     kSaudeTagarelaVeiculos, kSaudeTagarelaS,
                                      kSaudeTravado,   kSaudeSemVariacao, kSaudeRepeticao, kComandoDesligar};

constexpr std::array kTabelaCollectorBasic{kSerialDevice,  kColetorSpool,     kDbUser,        kDbPass,
                                           kDbHost,        kDbPort,           kDbName,        kDbConnectTimeout,
                                           kDbReadTimeout, kDbWriteTimeout,   kSaudeDia,      kSaudeNoite,
                                           kSaudeTagarelaVeiculos, kSaudeTagarelaS, kSaudeTravado, kSaudeSemVariacao,
                                           kSaudeRepeticao};

}  // namespace

std::span<const Opcao> opcoesCollector() { return kTabelaCollector; }
std::span<const Opcao> opcoesCollectorBasic() { return kTabelaCollectorBasic; }

}  // namespace estacao
