// The eth0 interface file of a network save, written the way the site is set
// up: the file itself, or (installed layout) a request that the root-owned
// step installs (web/rede/pedido_rede.h). Shared by the network page and the
// settings restore. The caller holds ctx.travaGravacaoRede.
#pragma once

#include <string_view>

#include "common/erro.h"
#include "web/site/contexto.h"

namespace estacao {

// Writes it and logs the outcome ("[REDE] Arquivo eth0 atualizado com
// sucesso no Linux." or "[ERRO] Falha ao reescrever <path>: <error>").
Resultado<> gravarArquivoRede(const ContextoWeb& ctx, std::string_view ip, std::string_view netmask,
                              std::string_view gateway);

}  // namespace estacao
