// Sample files as the site reads them back: which file a name may designate,
// and the per-lane table of either layout (the window sample with its
// "registros" list, or the classic sample with "resumo_por_faixa" keyed by
// lane number).
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/banco.h"
#include "common/erro.h"

namespace estacao {

struct LinhaAmostraFaixa {
  int faixa = 0;
  std::array<long long, 10> categorias{};
  std::array<long long, 10> velocidades{};
  long long velocidadeMedia = 0;
  long long comprimentoMedio = 0;
  long long gapMedio = 0;
};

struct TabelaAmostra {
  std::string data;  // "data_amostra" or "data_hora_amostra" as written
  long long tempoAmostra = 0;
  std::vector<LinhaAmostraFaixa> faixas;  // ascending lane number
};

// The file behind `nome` (a `nome_arquivo` of `amostras_geradas`) under the
// samples directory `raiz`, or nullopt when the name could leave the
// directory (absolute, "..", empty parts, odd characters) or no window row
// holds that name. Fails only when the database cannot be asked.
Resultado<std::optional<std::filesystem::path>> localizarAmostra(Banco& banco, const std::string& raiz,
                                                                  const std::string& nome);

// Reads a sample file's text; fails when it is not a sample of either layout.
Resultado<TabelaAmostra> lerTabelaAmostra(const std::string& texto);

// The whole file; fails when it cannot be read.
Resultado<std::string> lerArquivoInteiro(const std::filesystem::path& caminho);

}  // namespace estacao
