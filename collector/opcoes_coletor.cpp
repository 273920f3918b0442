/*
 * Builds the settings tables of the two collector programs as constexpr arrays, made from options
 * shared with other programs and options of their own. `collector` adds GPIO_ROOT, DEBUG_SERIAL
 * and the shutdown command to the serial device, spool, database and lane-health settings.
 * `collector-basic` keeps only the serial device, spool, database and lane-health settings, since
 * it runs a fixed "shutdown -h now". The lane-health durations all go through duracaoSaude, so
 * each one scales by its unit and falls back to its default when invalid.
 */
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

// A lane-health duration (collector/configuracao_saude.h) in `unidade`
// seconds; a bad one keeps the default, with a line.
constexpr Opcao duracaoSaude(const char* nome, const char* padrao, double unidade, const char* ajuda,
                             double minimo = 1) {
  // `unidade` scales the given number to seconds: the default "240" of SAUDE_SEM_PASSAGENS_DIA_MIN
  // with unidade 60 stands for 14400 s. SeInvalida::recuar keeps the default instead of stopping
  // the program.
  return Opcao{.nome = nome,
               .tipo = TipoOpcao::duracao,
               .padrao = padrao,
               .ajuda = ajuda,
               .minimo = minimo,
               .seInvalida = SeInvalida::recuar,
               .unidade = unidade};
}

constexpr Opcao kSaudeDia = duracaoSaude("SAUDE_SEM_PASSAGENS_DIA_MIN", "240", 60,
                                         "minutos sem passagem para \"sem passagens\" das 06:00 às 22:00");
constexpr Opcao kSaudeNoite =
    duracaoSaude("SAUDE_SEM_PASSAGENS_NOITE_MIN", "480", 60, "minutos sem passagem para \"sem passagens\" à noite");
// A count rather than a duration, so it is built directly: bounded to 1..100000, and an invalid
// value keeps 38.
constexpr Opcao kSaudeTagarelaVeiculos{.nome = "SAUDE_TAGARELA_VEICULOS",
                                       .tipo = TipoOpcao::inteiro,
                                       .padrao = "38",
                                       .ajuda = "passagens num intervalo de 30 s que contam como \"tagarela\"",
                                       .minimo = 1,
                                       .maximo = 100000,
                                       .seInvalida = SeInvalida::recuar};
// The only health duration whose minimum is lowered from 1 to 0.
constexpr Opcao kSaudeTagarelaS = duracaoSaude("SAUDE_TAGARELA_S", "30", 1,
                                               "segundos que a tagarelice deve passar para \"tagarela\"", 0);
constexpr Opcao kSaudeTravado =
    duracaoSaude("SAUDE_TRAVADO_S", "120", 1, "segundos de ocupação total para \"travado\"");
constexpr Opcao kSaudeSemVariacao =
    duracaoSaude("SAUDE_SEM_VARIACAO_H", "24", 3600, "horas de leituras idênticas para \"sem variação\"");
constexpr Opcao kSaudeRepeticao =
    duracaoSaude("SAUDE_REPETICAO_MIN", "60", 60, "minutos entre avisos de uma falha de faixa que continua");

constexpr std::array kSaude{kSaudeDia,     kSaudeNoite,       kSaudeTagarelaVeiculos, kSaudeTagarelaS,
                            kSaudeTravado, kSaudeSemVariacao, kSaudeRepeticao};

// Order here is the order of the table: serial device, GPIO root, debug, spool, then the database
// options, the seven health settings and the shutdown command last.
constexpr auto kTabelaCollector =
    juntarOpcoes(std::array{kSerialDevice, kGpioRoot, kDebugSerial, kColetorSpool}, kOpcoesBanco, kSaude,
                 std::array{kComandoDesligar});
constexpr auto kTabelaCollectorBasic = juntarOpcoes(std::array{kSerialDevice, kColetorSpool}, kOpcoesBanco, kSaude);

}  // namespace

// Spans over namespace-scope constexpr arrays, so they stay valid for the whole run of the
// program.
std::span<const Opcao> opcoesCollector() { return kTabelaCollector; }
std::span<const Opcao> opcoesCollectorBasic() { return kTabelaCollectorBasic; }

}  // namespace estacao
