/*
 * Maps a sample name to a file under the samples directory and turns that file's text into a
 * per-lane table. localizarAmostra first rejects names that could leave the directory. It then
 * asks the database whether the name is recorded, and only after that joins the name to the root.
 * lerArquivoInteiro reads the file's bytes, and lerTabelaAmostra accepts either layout, filling
 * each lane through lerFaixa, which reads absent or non-integer fields as zero.
 */
#include "web/trafego/amostra_arquivo.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "common/json_texto.h"
#include "web/site/consultas.h"

namespace estacao {

namespace {

// Accepts 1 to 64 characters of letters, digits, '-', '_', '.' and '/', with no leading or
// trailing slash and no empty, "." or ".." part; e.g. "dia/a.json" passes, while "a//b" and
// "x/../y" fail.
bool nomeSeguro(const std::string& nome) {
  if (nome.empty() || nome.size() > 64 || nome.front() == '/') return false;
  for (char c : nome) {
    bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_' ||
              c == '.' || c == '/';
    if (!ok) return false;
  }
  std::stringstream partes(nome);
  std::string parte;
  // The trailing slash is checked after this loop because getline gives no empty last part for
  // "a/".
  while (std::getline(partes, parte, '/')) {
    if (parte.empty() || parte == "." || parte == "..") return false;
  }
  return nome.back() != '/';
}

template <class A>
void lerLista(const Json& j, A& destino) {
  if (!j.is_array()) return;
  // Copies at most as many items as the array holds (ten here); a non-integer item leaves its slot
  // zero, as does a JSON list that is too short.
  for (size_t i = 0; i < j.size() && i < destino.size(); ++i) {
    if (j[i].is_number_integer()) destino[i] = j[i].get<long long>();
  }
}

long long inteiro(const Json& j, const char* chave) {
  auto it = j.find(chave);
  return it != j.end() && it->is_number_integer() ? it->get<long long>() : 0;
}

LinhaAmostraFaixa lerFaixa(const Json& j, int numero) {
  LinhaAmostraFaixa f;
  f.faixa = numero;
  if (auto it = j.find("categorias"); it != j.end()) lerLista(*it, f.categorias);
  if (auto it = j.find("velocidades"); it != j.end()) lerLista(*it, f.velocidades);
  f.velocidadeMedia = inteiro(j, "velocidade_media");
  f.comprimentoMedio = inteiro(j, "comprimento_medio");
  f.gapMedio = inteiro(j, "gap_medio");
  return f;
}

}  // namespace

Resultado<std::optional<std::filesystem::path>> localizarAmostra(Banco& banco, const std::string& raiz,
                                                                  const std::string& nome) {
  // "vazio" marks a window without passages, so it is never looked up as a file.
  if (!nomeSeguro(nome) || nome == "vazio") return std::optional<std::filesystem::path>{};
  auto linha = banco.consultarLinha(consultas::kContarAmostraPorNome, {nome});
  if (!linha) return std::unexpected(linha.error());
  // A missing row and a count of zero both mean an unknown name, which gives nullopt rather than
  // an error.
  if (!*linha || (*linha)->inteiro64(0).value_or(0) == 0) return std::optional<std::filesystem::path>{};
  // An empty root falls back to "./amostras", relative to the process's working directory.
  std::filesystem::path base = raiz.empty() ? std::filesystem::path("./amostras") : std::filesystem::path(raiz);
  return std::optional<std::filesystem::path>(base / nome);
}

Resultado<TabelaAmostra> lerTabelaAmostra(const std::string& texto) {
  // Parsing with exceptions off returns a discarded value on bad text instead of throwing.
  Json j = Json::parse(texto, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::unexpected(Erro{"amostra ilegível"});
  TabelaAmostra t;
  // "registros" is tried first, so a file holding both keys is read in the window layout.
  if (auto r = j.find("registros"); r != j.end() && r->is_array()) {
    if (auto d = j.find("data_amostra"); d != j.end() && d->is_string()) t.data = d->get<std::string>();
    t.tempoAmostra = inteiro(j, "tempo_amostra");
    for (const Json& reg : *r) {
      if (reg.is_object()) t.faixas.push_back(lerFaixa(reg, static_cast<int>(inteiro(reg, "id_faixa"))));
    }
  } else if (auto r = j.find("resumo_por_faixa"); r != j.end() && r->is_object()) {
    if (auto d = j.find("data_hora_amostra"); d != j.end() && d->is_string()) t.data = d->get<std::string>();
    t.tempoAmostra = inteiro(j, "tempo_amostra_minutos");
    for (auto it = r->begin(); it != r->end(); ++it) {
      int numero = 0;
      try {
        // std::stoi takes the leading digits, so "3" and "3x" both give lane 3; a key with no
        // leading digit, or one out of int range, throws and is skipped.
        numero = std::stoi(it.key());
      } catch (const std::exception&) {
        continue;
      }
      if (it->is_object()) t.faixas.push_back(lerFaixa(*it, numero));
    }
  } else {
    return std::unexpected(Erro{"amostra ilegível"});
  }
  std::stable_sort(t.faixas.begin(), t.faixas.end(), [](const auto& a, const auto& b) { return a.faixa < b.faixa; });
  return t;
}

Resultado<std::string> lerArquivoInteiro(const std::filesystem::path& caminho) {
  std::ifstream f(caminho, std::ios::binary);
  if (!f) return std::unexpected(Erro{"arquivo ausente"});
  std::ostringstream s;
  s << f.rdbuf();
  // Only a stream failure is an error; an empty file gives an empty string.
  if (f.bad()) return std::unexpected(Erro{"arquivo ilegível"});
  return s.str();
}

}  // namespace estacao
