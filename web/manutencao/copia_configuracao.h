// The station's settings as one file, to keep and to restore on this or
// another station: equipment number, sampling window, door alarm and piezo
// flag (row 1 of configuracoes_sistema), every lane (faixas_configuracao),
// the network (the first networks row) and the central server's address.
//
// The file is a JSON object:
//   {"formato":"estacao-configuracao","versao":1,"gerado_em":"YYYY-MM-DD HH:MM:SS",
//    "equipamento":{"id_equipamento","tempo_amostra_minutos","alarme_porta_segundos","usa_piezo"},
//    "faixas":[{"numero_faixa","esta_ativa","distancia_laco_cm","faixa_virtual","sentido_fluxo"}...],
//    "rede":{"ip_local","netmask","gateway"},
//    "central":{"cdn_central"}}
// A restore replaces all of it: lanes absent from the file are removed.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/banco.h"
#include "common/erro.h"
#include "common/json_texto.h"
#include "common/tempo.h"

namespace estacao {

struct EquipamentoCopia {
  int idEquipamento = 0;
  int tempoAmostraMinutos = 0;
  int alarmePortaSegundos = 0;
  int usaPiezo = 0;
};

struct FaixaCopia {
  int numero = 0;
  int ativa = 0;
  int distanciaCm = 0;
  int virtualFx = 0;
  int sentido = 0;
};

struct RedeCopia {
  std::string ip, netmask, gateway, cdnCentral;
};

struct ConfiguracaoEstacao {
  std::optional<EquipamentoCopia> equipamento;  // none: row 1 is missing
  std::vector<FaixaCopia> faixas;               // by lane number
  std::optional<RedeCopia> rede;                // none: networks is empty
};

// The longest lane list a file may carry.
inline constexpr size_t kMaxFaixasCopia = 255;

// The station's settings as stored now.
Resultado<ConfiguracaoEstacao> lerConfiguracaoEstacao(Banco& banco);

// The file's content (indented JSON, ending in a newline).
std::string textoArquivoConfiguracao(const ConfiguracaoEstacao& c, Instante geradoEm);

// Reads and checks a whole file: its format and version, every value's type
// and range (whole numbers in the signed 32-bit range, a window of at least
// one minute, lane numbers unique, at most kMaxFaixasCopia lanes, the network
// by the network page's rules). Fails with the first problem, naming its field
// ("faixas[2].distancia_laco_cm: ..."). A file that reads is complete: every
// section and key must be there.
Resultado<ConfiguracaoEstacao> lerArquivoConfiguracao(std::string_view texto);

// What a restore of `nova` would change on a station holding `atual`: a list
// of {"campo","atual","novo"} (values as text; null where there is none),
// empty when nothing changes.
Json diferencasConfiguracao(const ConfiguracaoEstacao& atual, const ConfiguracaoEstacao& nova);

// Writes `nova` in one transaction: row 1 of configuracoes_sistema (which
// must exist), every lane replaced, the first networks row; then, still inside
// the transaction, `gravarArquivoRede` (the interface file of the new
// network). Any failure, the file's included, rolls everything back.
Resultado<> aplicarConfiguracao(Banco& banco, const ConfiguracaoEstacao& nova,
                                const std::function<Resultado<>(const RedeCopia&)>& gravarArquivoRede);

}  // namespace estacao
