/*
 * Builds the site's settings table at compile time: the shared database options first, then the
 * site's own, each an Opcao with its name, type, default, help text and, for whole numbers, a
 * range. The table is one static array, and opcoesWeb returns a span over it, so every reader sees
 * the same entries in the same order for the life of the program.
 */
#include "web/site/opcoes_web.h"

#include <array>

#include "common/opcoes_comuns.h"
#include "web/rede/interface_eth0.h"
#include "web/http/servidor.h"

namespace estacao {

namespace {

using namespace opcoes;

// A positive whole number limit of the HTTP server; a bad one stops the start.
constexpr Opcao limite(const char* nome, const char* padrao, const char* ajuda) {
  // The minimum of 1 refuses zero and negative limits, and the maximum is the one the HTTP server
  // accepts, so each value here passes the server's own bounds.
  return Opcao{.nome = nome,
               .tipo = TipoOpcao::inteiro,
               .padrao = padrao,
               .ajuda = ajuda,
               .minimo = 1,
               .maximo = static_cast<double>(kMaximoLimiteServidor)};
}

// The port is read as text, so it is given no numeric range here.
constexpr Opcao kApiPort{"API_PORT", TipoOpcao::texto, "8080", "porta TCP do site"};
// The empty default means no admin account is created unless a password is set.
constexpr Opcao kAdminPassword{"ADMIN_PASSWORD", TipoOpcao::texto, "",
                               "senha da conta admin criada numa tabela de usuários vazia; vazia, nenhuma conta é criada"};
constexpr Opcao kLimiteCabecalho =
    limite("WEB_LIMITE_CABECALHO", "16384", "bytes da cabeça de um pedido (linha e cabeçalhos); além disso, 431");
constexpr Opcao kLimiteCorpo = limite("WEB_LIMITE_CORPO", "65536", "bytes do corpo de um pedido; além disso, 413");
constexpr Opcao kTempoOcioso = limite("WEB_TEMPO_OCIOSO", "10", "segundos que uma conexão calada é mantida");
constexpr Opcao kPrazoCabecalho =
    limite("WEB_PRAZO_CABECALHO", "10", "segundos para a cabeça inteira de um pedido");
// A text list separated by commas or spaces, and empty by default, so only addresses, localhost
// and the machine's name are served.
constexpr Opcao kWebNomes{"WEB_NOMES", TipoOpcao::texto, "",
                          "nomes de máquina que o site atende além dos endereços, localhost e o nome da máquina "
                          "(separados por vírgulas ou espaços); outros recebem 421"};
constexpr Opcao kConexoesPorEndereco =
    limite("WEB_CONEXOES_POR_ENDERECO", "16", "conexões abertas por endereço de cliente (IPv6 por /64)");
constexpr Opcao kConexoes = limite("WEB_CONEXOES", "256", "conexões abertas no total");
constexpr Opcao kExportacoes = limite("WEB_EXPORTACOES", "4", "exportações CSV ao mesmo tempo; além disso, 429");
constexpr Opcao kExportacoesPorSessao =
    limite("WEB_EXPORTACOES_POR_SESSAO", "2", "exportações CSV ao mesmo tempo por sessão; além disso, 429");
constexpr Opcao kAoVivoEspectadores =
    limite("WEB_AO_VIVO_ESPECTADORES", "10",
           "pessoas que acompanham a página Ao vivo ao mesmo tempo; além disso, 503 (todas custam ao banco uma só leitura)");
// Written out instead of through limite because its upper bound is 255, not the server's maximum.
constexpr Opcao kFaixasPlacaOpcao{.nome = "FAIXAS_PLACA",
                                  .tipo = TipoOpcao::inteiro,
                                  .padrao = "8",
                                  .ajuda = "faixas que a placa base conta: a página de faixas aceita de 1 a este número",
                                  .minimo = 1,
                                  .maximo = 255};
// Unlike the limits, which keep the default rule of stopping the start on a bad value, this option
// sets SeInvalida::recuar.
constexpr Opcao kWebDbTimeout{.nome = "WEB_DB_TIMEOUT",
                              .tipo = TipoOpcao::segundos,
                              .padrao = "5",
                              .ajuda = "segundos que o site espera por cada resposta do banco e por uma conexão livre "
                                       "(vale o menor entre este e DB_READ_TIMEOUT/DB_WRITE_TIMEOUT/DB_CONNECT_TIMEOUT); "
                                       "depois disso a página diz que o banco não responde",
                              .seInvalida = SeInvalida::recuar};
// The default path comes from the interface writer's own constant, so the page and the writer
// agree when the option is unset.
constexpr Opcao kEth0InterfaceFile{"ETH0_INTERFACE_FILE", TipoOpcao::texto, kArquivoInterfaceEth0Padrao,
                                   "arquivo de interface que a página de rede grava"};
// Empty by default: the network page then writes the interface file itself.
constexpr Opcao kEth0Pedido{"ETH0_PEDIDO", TipoOpcao::texto, "",
                            "quando definido, a página de rede grava ali o pedido que instalar-rede instala"};
constexpr Opcao kRegistrosPasta{"WEB_REGISTROS_PASTA", TipoOpcao::texto, "",
                                 "pasta com um <programa>.log de cada programa, lida pela página Sistema no lugar do "
                                 "journal (programas fora do systemd, como na demonstração); vazia: o journal"};
// Its default matches the argument vector ConfiguracaoWeb starts with; the shutdown command, like
// the disk, serial, sample-path and database options, comes from the shared definitions.
constexpr Opcao kComandoReiniciar{"COMANDO_REINICIAR", TipoOpcao::comando, "sudo reboot", "comando que reinicia a estação"};

// Joining the shared database options with this array fixes the table's order, which is the order
// in which opcoesWeb hands the entries out.
constexpr auto kTabela = juntarOpcoes(
    kOpcoesBanco,
    std::array{kApiPort, kAdminPassword, kLimiteCabecalho, kLimiteCorpo, kTempoOcioso, kPrazoCabecalho, kWebNomes,
               kConexoesPorEndereco, kConexoes, kExportacoes, kExportacoesPorSessao, kDiscoAvisoPct, kDiscoLimpezaPct,
               kDiscoDadosPath, kSerialDevice, kFaixasPlacaOpcao, kAmostrasPath, kEth0InterfaceFile, kEth0Pedido,
               kComandoReiniciar, kComandoDesligar, kWebDbTimeout, kAoVivoEspectadores, kRegistrosPasta});

}  // namespace

// The span points into a static constexpr array, so it stays valid for the whole program.
std::span<const Opcao> opcoesWeb() { return kTabela; }

}  // namespace estacao
