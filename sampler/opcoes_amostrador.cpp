/*
 * Declares the collector grace option. It is joined, in this order, with the shared database
 * options and the samples path into the one table both generators use for help text and for
 * reading the environment.
 */
#include "sampler/opcoes_amostrador.h"

#include <array>

#include "common/opcoes_comuns.h"
#include "sampler/confirmacao_coletor.h"

namespace estacao {

namespace {

using namespace opcoes;

constexpr Opcao kColetorCarencia{
    .nome = "COLETOR_CARENCIA_S",
    .tipo = TipoOpcao::inteiro,
    .padrao = "120",
    .ajuda = "segundos de progresso parado do coletor após os quais as janelas fecham sem a confirmação dele",
    .minimo = 0,
    .maximo = static_cast<double>(kCarenciaColetorMaxima)};

constexpr auto kTabela = juntarOpcoes(std::array{kColetorCarencia}, kOpcoesBanco, std::array{kAmostrasPath});

}  // namespace

std::span<const Opcao> opcoesAmostrador() { return kTabela; }

}  // namespace estacao
