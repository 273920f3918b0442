/*
 * Moves the station's configuration (the equipment row, the lanes, and the first network row)
 * between the database and a versioned JSON file. lerConfiguracaoEstacao reads the database into a
 * ConfiguracaoEstacao, and textoArquivoConfiguracao writes that as the file.
 * lerArquivoConfiguracao parses and checks a file into the same type. diferencasConfiguracao lists
 * field changes between two such values for display, and aplicarConfiguracao writes a complete
 * value in one transaction, ending with a caller-supplied step that writes the network file.
 */
#include "web/manutencao/copia_configuracao.h"

#include <fmt/format.h>

#include <limits>
#include <algorithm>
#include <map>
#include <tuple>
#include <set>

#include <nlohmann/json.hpp>

#include "web/rede/validacao_rede.h"

namespace estacao {

namespace {

// A file is accepted only when its "formato" and "versao" match these two values exactly.
constexpr std::string_view kFormato = "estacao-configuracao";
constexpr int kVersao = 1;

constexpr std::string_view kLerEquipamento =
    "SELECT id_equipamento, tempo_amostra_minutos, alarme_porta_segundos, usa_piezo "
    "FROM configuracoes_sistema WHERE id = 1";
constexpr std::string_view kListarFaixasCopia =
    "SELECT numero_faixa, esta_ativa, distancia_laco_cm, faixa_virtual, sentido_fluxo "
    "FROM faixas_configuracao ORDER BY numero_faixa ASC";
constexpr std::string_view kLerRede =
    "SELECT ip, netmask, gateway, cdn_central FROM networks ORDER BY id ASC LIMIT 1";
constexpr std::string_view kGravarEquipamento =
    "UPDATE configuracoes_sistema SET id_equipamento = ?, tempo_amostra_minutos = ?, "
    "alarme_porta_segundos = ?, usa_piezo = ? WHERE id = 1";
constexpr std::string_view kExisteLinhaUm = "SELECT id FROM configuracoes_sistema WHERE id = 1 FOR UPDATE";
constexpr std::string_view kApagarFaixas = "DELETE FROM faixas_configuracao";
constexpr std::string_view kInserirFaixa =
    "INSERT INTO faixas_configuracao (numero_faixa, esta_ativa, distancia_laco_cm, faixa_virtual, sentido_fluxo) "
    "VALUES (?, ?, ?, ?, ?)";
// Upserts into the row with the lowest id, or into id 1 when the table is empty, and overwrites
// its four columns on a key conflict. This targets the same row that kLerRede reads.
constexpr std::string_view kGravarRede =
    "INSERT INTO networks (id, ip, netmask, gateway, cdn_central) "
    "SELECT COALESCE(MIN(id), 1), ?, ?, ?, ? FROM networks "
    "ON DUPLICATE KEY UPDATE ip=VALUES(ip), netmask=VALUES(netmask), gateway=VALUES(gateway), "
    "cdn_central=VALUES(cdn_central)";

// Reads a required whole number of a JSON object.
Resultado<int> inteiro(const nlohmann::json& o, const char* chave, const std::string& onde) {
  // Every message is prefixed with `onde` and the key, such as "faixas[2].sentido_fluxo: ausente".
  auto i = o.find(chave);
  if (i == o.end()) return falha(onde + "." + chave + ": ausente");
  if (!i->is_number_integer()) return falha(onde + "." + chave + ": não é um número inteiro");
  auto v = i->get<long long>();
  // An unsigned value above the int maximum is refused before the signed check, because get<long
  // long> on 18446744073709551615 yields -1, which would pass as in range.
  if (i->is_number_unsigned() && i->get<unsigned long long>() > static_cast<unsigned long long>(std::numeric_limits<int>::max())) {
    return falha(onde + "." + chave + ": fora do intervalo");
  }
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) {
    return falha(onde + "." + chave + ": fora do intervalo");
  }
  return static_cast<int>(v);
}

Resultado<std::string> texto(const nlohmann::json& o, const char* chave, const std::string& onde) {
  auto i = o.find(chave);
  if (i == o.end()) return falha(onde + "." + chave + ": ausente");
  if (!i->is_string()) return falha(onde + "." + chave + ": não é um texto");
  return i->get<std::string>();
}

// The returned pointer refers into `o` and is valid only while `o` lives.
Resultado<const nlohmann::json*> objeto(const nlohmann::json& o, const char* chave) {
  auto i = o.find(chave);
  if (i == o.end()) return falha(std::string(chave) + ": ausente");
  if (!i->is_object()) return falha(std::string(chave) + ": não é um objeto");
  return &*i;
}

Json equipamentoJson(const EquipamentoCopia& e) {
  Json j;
  j["id_equipamento"] = e.idEquipamento;
  j["tempo_amostra_minutos"] = e.tempoAmostraMinutos;
  j["alarme_porta_segundos"] = e.alarmePortaSegundos;
  j["usa_piezo"] = e.usaPiezo;
  return j;
}

Json faixaJson(const FaixaCopia& f) {
  Json j;
  j["numero_faixa"] = f.numero;
  j["esta_ativa"] = f.ativa;
  j["distancia_laco_cm"] = f.distanciaCm;
  j["faixa_virtual"] = f.virtualFx;
  j["sentido_fluxo"] = f.sentido;
  return j;
}

}  // namespace

Resultado<ConfiguracaoEstacao> lerConfiguracaoEstacao(Banco& banco) {
  ConfiguracaoEstacao c;
  auto eq = banco.consultarLinha(kLerEquipamento);
  if (!eq) return std::unexpected(eq.error());
  // When row 1 is missing, `equipamento` stays empty instead of failing. An unreadable value in
  // the row does fail the whole read.
  if (*eq) {
    const Linha& l = **eq;
    auto a = l.inteiro(0), b = l.inteiro(1), d = l.inteiro(2), e = l.inteiro(3);
    if (!a || !b || !d || !e) return falha("configuracoes_sistema: valor ilegível");
    c.equipamento = EquipamentoCopia{*a, *b, *d, *e};
  }
  auto faixas = banco.consultar(kListarFaixasCopia, {}, [&](const Linha& l) {
    auto a = l.inteiro(0), b = l.inteiro(1), d = l.inteiro(2), e = l.inteiro(3), f = l.inteiro(4);
    // A lane holding NULL is left out, as the lanes list does.
    if (a && b && d && e && f) c.faixas.push_back({*a, *b, *d, *e, *f});
  });
  if (!faixas) return std::unexpected(faixas.error());
  auto rede = banco.consultarLinha(kLerRede);
  if (!rede) return std::unexpected(rede.error());
  // Only the first network row by id is read. When there is none, `rede` stays empty.
  if (*rede) {
    const Linha& l = **rede;
    auto a = l.texto(0), b = l.texto(1), d = l.texto(2), e = l.texto(3);
    if (!a || !b || !d || !e) return falha("networks: valor ilegível");
    c.rede = RedeCopia{*a, *b, *d, *e};
  }
  return c;
}

std::string textoArquivoConfiguracao(const ConfiguracaoEstacao& c, Instante geradoEm) {
  Json j;
  j["formato"] = kFormato;
  j["versao"] = kVersao;
  j["gerado_em"] = textoDataHora(geradoEm);
  // Missing equipment is written as JSON null. A missing network row makes both "rede" and
  // "central" null.
  j["equipamento"] = c.equipamento ? equipamentoJson(*c.equipamento) : Json(nullptr);
  j["faixas"] = Json::array();
  for (const auto& f : c.faixas) j["faixas"].push_back(faixaJson(f));
  Json rede = nullptr, central = nullptr;
  if (c.rede) {
    rede = Json::object();
    rede["ip_local"] = c.rede->ip;
    rede["netmask"] = c.rede->netmask;
    rede["gateway"] = c.rede->gateway;
    central = Json::object();
    central["cdn_central"] = c.rede->cdnCentral;
  }
  j["rede"] = rede;
  j["central"] = central;
  return textoJSONIndentado(j) + "\n";
}

Resultado<ConfiguracaoEstacao> lerArquivoConfiguracao(std::string_view texto_) {
  // The last argument turns off exceptions, so malformed text comes back as a discarded value that
  // the next line tests.
  auto j = nlohmann::json::parse(texto_, nullptr, false);
  if (j.is_discarded()) return falha("não é JSON");
  if (!j.is_object()) return falha("não é um objeto JSON");
  if (j.value("formato", "") != kFormato) return falha("não é um arquivo de configuração da estação (formato)");
  if (!j.contains("versao") || !j["versao"].is_number_integer() || j["versao"].get<long long>() != kVersao) {
    return falha("versão do arquivo não suportada");
  }
  ConfiguracaoEstacao c;
  // "equipamento", "rede" and "central" must be objects here, so a file written with null for any
  // of them is refused.
  auto eq = objeto(j, "equipamento");
  if (!eq) return std::unexpected(eq.error());
  EquipamentoCopia e;
  for (auto [chave, destino] : {std::pair{"id_equipamento", &e.idEquipamento},
                                std::pair{"tempo_amostra_minutos", &e.tempoAmostraMinutos},
                                std::pair{"alarme_porta_segundos", &e.alarmePortaSegundos},
                                std::pair{"usa_piezo", &e.usaPiezo}}) {
    auto v = inteiro(**eq, chave, "equipamento");
    if (!v) return std::unexpected(v.error());
    *destino = *v;
  }
  // Only the sampling window is range-checked; the other equipment numbers pass as any int.
  if (e.tempoAmostraMinutos < 1) return falha("equipamento.tempo_amostra_minutos: a janela precisa ter pelo menos 1 minuto");
  c.equipamento = e;

  auto faixas = j.find("faixas");
  if (faixas == j.end() || !faixas->is_array()) return falha("faixas: ausente ou não é uma lista");
  // The size is checked before the loop, so an oversized list is refused without reading any
  // element.
  if (faixas->size() > kMaxFaixasCopia) return falha(fmt::format("faixas: mais de {} faixas", kMaxFaixasCopia));
  std::set<int> numeros;
  for (size_t i = 0; i < faixas->size(); ++i) {
    const auto& o = (*faixas)[i];
    std::string onde = fmt::format("faixas[{}]", i);
    if (!o.is_object()) return falha(onde + ": não é um objeto");
    FaixaCopia f;
    for (auto [chave, destino] : {std::pair{"numero_faixa", &f.numero}, std::pair{"esta_ativa", &f.ativa},
                                  std::pair{"distancia_laco_cm", &f.distanciaCm}, std::pair{"faixa_virtual", &f.virtualFx},
                                  std::pair{"sentido_fluxo", &f.sentido}}) {
      auto v = inteiro(o, chave, onde);
      if (!v) return std::unexpected(v.error());
      *destino = *v;
    }
    // The insert into `numeros` detects a repeated lane number, which is refused instead of being
    // overwritten.
    if (!numeros.insert(f.numero).second) return falha(onde + ".numero_faixa: faixa repetida");
    c.faixas.push_back(f);
  }
  // Sorting by lane number puts the lanes in the same order as kListarFaixasCopia, whatever order
  // the file used.
  std::sort(c.faixas.begin(), c.faixas.end(), [](const FaixaCopia& a, const FaixaCopia& b) { return a.numero < b.numero; });

  auto rede = objeto(j, "rede");
  if (!rede) return std::unexpected(rede.error());
  auto central = objeto(j, "central");
  if (!central) return std::unexpected(central.error());
  RedeCopia r;
  for (auto [obj, chave, destino, onde] :
       {std::tuple{*rede, "ip_local", &r.ip, "rede"}, std::tuple{*rede, "netmask", &r.netmask, "rede"},
        std::tuple{*rede, "gateway", &r.gateway, "rede"}, std::tuple{*central, "cdn_central", &r.cdnCentral, "central"}}) {
    auto v = texto(*obj, chave, onde);
    if (!v) return std::unexpected(v.error());
    *destino = *v;
  }
  // Networks are checked as a whole by conferirRede. A problem in cdn_central is reported under
  // "central." and every other field under "rede.".
  if (auto problema = conferirRede(r.ip, r.netmask, r.gateway, r.cdnCentral)) {
    return falha((problema->campo == "cdn_central" ? "central." : "rede.") + problema->campo + ": " + problema->motivo);
  }
  c.rede = r;
  return c;
}

Json diferencasConfiguracao(const ConfiguracaoEstacao& atual, const ConfiguracaoEstacao& nova) {
  Json lista = Json::array();
  // Each field is compared as optional text, and only a difference adds an entry of {campo, atual,
  // novo}. A side that is absent becomes null.
  auto mudou = [&](std::string campo, const std::optional<std::string>& antes, const std::optional<std::string>& depois) {
    if (antes == depois) return;
    Json d;
    d["campo"] = std::move(campo);
    d["atual"] = antes ? Json(*antes) : Json(nullptr);
    d["novo"] = depois ? Json(*depois) : Json(nullptr);
    lista.push_back(std::move(d));
  };
  // Numbers are compared and reported as text, so a window going from 5 to 10 gives atual "5" and
  // novo "10".
  auto num = [](bool tem, int v) { return tem ? std::optional<std::string>(std::to_string(v)) : std::nullopt; };
  const bool ea = atual.equipamento.has_value(), en = nova.equipamento.has_value();
  const EquipamentoCopia a = atual.equipamento.value_or(EquipamentoCopia{}), n = nova.equipamento.value_or(EquipamentoCopia{});
  mudou("equipamento.id_equipamento", num(ea, a.idEquipamento), num(en, n.idEquipamento));
  mudou("equipamento.tempo_amostra_minutos", num(ea, a.tempoAmostraMinutos), num(en, n.tempoAmostraMinutos));
  mudou("equipamento.alarme_porta_segundos", num(ea, a.alarmePortaSegundos), num(en, n.alarmePortaSegundos));
  mudou("equipamento.usa_piezo", num(ea, a.usaPiezo), num(en, n.usaPiezo));

  // Lanes are matched by number, not position. A lane on only one side yields its four fields with
  // null on the other side.
  std::map<int, FaixaCopia> fa, fn;
  for (const auto& f : atual.faixas) fa[f.numero] = f;
  for (const auto& f : nova.faixas) fn[f.numero] = f;
  // The set gives each lane number once, in ascending order, so the output runs equipment fields,
  // then lanes by number, then network fields.
  std::set<int> todas;
  for (const auto& [k, v] : fa) todas.insert(k);
  for (const auto& [k, v] : fn) todas.insert(k);
  for (int k : todas) {
    auto ia = fa.find(k), in = fn.find(k);
    const bool ta = ia != fa.end(), tn = in != fn.end();
    const FaixaCopia x = ta ? ia->second : FaixaCopia{}, y = tn ? in->second : FaixaCopia{};
    const std::string p = fmt::format("faixa {}.", k);
    mudou(p + "esta_ativa", num(ta, x.ativa), num(tn, y.ativa));
    mudou(p + "distancia_laco_cm", num(ta, x.distanciaCm), num(tn, y.distanciaCm));
    mudou(p + "faixa_virtual", num(ta, x.virtualFx), num(tn, y.virtualFx));
    mudou(p + "sentido_fluxo", num(ta, x.sentido), num(tn, y.sentido));
  }

  auto txt = [](const std::optional<RedeCopia>& r, std::string RedeCopia::*campo) {
    return r ? std::optional<std::string>((*r).*campo) : std::nullopt;
  };
  mudou("rede.ip_local", txt(atual.rede, &RedeCopia::ip), txt(nova.rede, &RedeCopia::ip));
  mudou("rede.netmask", txt(atual.rede, &RedeCopia::netmask), txt(nova.rede, &RedeCopia::netmask));
  mudou("rede.gateway", txt(atual.rede, &RedeCopia::gateway), txt(nova.rede, &RedeCopia::gateway));
  mudou("central.cdn_central", txt(atual.rede, &RedeCopia::cdnCentral), txt(nova.rede, &RedeCopia::cdnCentral));
  return lista;
}

Resultado<> aplicarConfiguracao(Banco& banco, const ConfiguracaoEstacao& nova,
                                const std::function<Resultado<>(const RedeCopia&)>& gravarArquivoRede) {
  // Both parts must be present; the lane list may be empty, which leaves the table with no lanes.
  if (!nova.equipamento || !nova.rede) return falha("configuração incompleta");
  return banco.transacao([&](ExecutorSql& t) -> Resultado<> {
    // Row 1 is locked and must exist, because the UPDATE below would silently change nothing
    // without it.
    auto linhaUm = t.consultarLinha(kExisteLinhaUm);
    if (!linhaUm) return std::unexpected(linhaUm.error());
    if (!*linhaUm) return falha("a estação não tem a linha 1 de configuracoes_sistema");
    const EquipamentoCopia& e = *nova.equipamento;
    if (auto r = t.executar(kGravarEquipamento, {static_cast<long long>(e.idEquipamento),
                                                 static_cast<long long>(e.tempoAmostraMinutos),
                                                 static_cast<long long>(e.alarmePortaSegundos),
                                                 static_cast<long long>(e.usaPiezo)});
        !r) {
      return std::unexpected(r.error());
    }
    // The lanes are replaced as a whole: every existing lane is deleted and the new set is
    // inserted, so any lane missing from `nova` disappears.
    if (auto r = t.executar(kApagarFaixas); !r) return std::unexpected(r.error());
    for (const auto& f : nova.faixas) {
      if (auto r = t.executar(kInserirFaixa, {static_cast<long long>(f.numero), static_cast<long long>(f.ativa),
                                              static_cast<long long>(f.distanciaCm), static_cast<long long>(f.virtualFx),
                                              static_cast<long long>(f.sentido)});
          !r) {
        return std::unexpected(r.error());
      }
    }
    const RedeCopia& rede = *nova.rede;
    if (auto r = t.executar(kGravarRede, {rede.ip, rede.netmask, rede.gateway, rede.cdnCentral}); !r) {
      return std::unexpected(r.error());
    }
    // Last inside the transaction: a file that cannot be written undoes the rest.
    return gravarArquivoRede(rede);
  });
}

}  // namespace estacao
