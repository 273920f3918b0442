/*
 * Maps cleaned request paths to routes: exact patterns in a map, and patterns ending in '/' as
 * subtrees tried longest first. antesDoCorpo and atender both redirect unclean paths before
 * looking a route up. antesDoCorpo runs each check's leitura, or reserva when there is no leitura;
 * atender runs only leitura checks, then the handler. Registration wraps handlers in a method
 * filter and, when asked, in envoltorio_.
 */
#include "web/http/roteador.h"

#include <algorithm>

#include "web/http/resposta.h"

namespace estacao {

namespace {

// Lexical clean of an absolute path.
std::string limparAbsoluto(std::string_view p) {
  // Empty and "." segments are dropped, and ".." pops one segment but never climbs above the root:
  // "/a/../../b" gives "/b".
  std::vector<std::string_view> partes;
  size_t i = 0;
  while (i < p.size()) {
    size_t fim = p.find('/', i);
    if (fim == std::string_view::npos) fim = p.size();
    std::string_view parte = p.substr(i, fim - i);
    if (parte.empty() || parte == ".") {
      // skipped
    } else if (parte == "..") {
      if (!partes.empty()) partes.pop_back();
    } else {
      partes.push_back(parte);
    }
    i = fim + 1;
  }
  std::string saida;
  for (auto parte : partes) {
    saida += '/';
    saida += parte;
  }
  return saida.empty() ? "/" : saida;
}


}  // namespace

std::string limparCaminho(std::string_view caminho) {
  if (caminho.empty()) return "/";
  std::string p(caminho);
  if (p.front() != '/') p.insert(p.begin(), '/');
  std::string limpo = limparAbsoluto(p);
  // A trailing slash survives cleaning: "a//b/./" gives "/a/b/".
  if (p.back() == '/' && limpo != "/") limpo += '/';
  return limpo;
}

void Roteador::registrar(std::string padrao, Tratador tratador, Porteiro porteiro, FilaRota fila, bool comCorpo) {
  std::vector<Verificacao> verificacoes;
  if (porteiro) verificacoes.push_back(reservar(std::move(porteiro)));
  // No method list, and envolvida is false, so neither the method filter nor envoltorio_ applies
  // to routes registered this way.
  registrar(DeclaracaoRota{std::move(padrao), {}, std::move(tratador), std::move(verificacoes), fila, comCorpo, false});
}

void Roteador::registrar(DeclaracaoRota d) {
  Tratador tratador = std::move(d.tratador);
  if (!d.metodos.empty()) {
    tratador = [metodos = std::move(d.metodos), proximo = std::move(tratador)](const Requisicao& req, Resposta& res) {
      if (std::find(metodos.begin(), metodos.end(), req.metodo) == metodos.end()) {
        responderErroTexto(res, 405, "Método não suportado");
        return;
      }
      proximo(req, res);
    };
  }
  // envoltorio_ wraps the method filter as well, so it runs even for requests the filter then
  // answers with 405.
  if (d.envolvida && envoltorio_) tratador = envoltorio_(std::move(tratador));
  Rota rota{std::move(tratador), std::move(d.verificacoes), d.fila, d.comCorpo};
  std::string padrao = std::move(d.padrao);
  if (!padrao.empty() && padrao.back() == '/') {
    subarvores_.emplace_back(std::move(padrao), std::move(rota));
    // Longest first, so procurar's first prefix match is the most specific. Subtrees of equal
    // length keep registration order, and a pattern registered twice keeps its first route, while
    // an exact pattern registered twice keeps the last.
    std::stable_sort(subarvores_.begin(), subarvores_.end(),
                     [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
  } else {
    exatos_[std::move(padrao)] = std::move(rota);
  }
}

const Roteador::Rota* Roteador::procurar(const std::string& caminho) const {
  if (auto it = exatos_.find(caminho); it != exatos_.end()) return &it->second;
  for (const auto& [prefixo, rota] : subarvores_) {
    // A subtree matches by prefix: "/static/" takes "/static/a/b".
    if (caminho.compare(0, prefixo.size(), prefixo) == 0) return &rota;
  }
  return nullptr;
}

bool Roteador::redirecionar(const Requisicao& req, Resposta& res) const {
  std::string limpo = limparCaminho(req.caminho);
  // "/static" names the subtree "/static/" when no exact pattern takes it.
  if (!exatos_.contains(limpo)) {
    std::string comBarra = limpo + "/";
    bool ehSubarvore = std::any_of(subarvores_.begin(), subarvores_.end(),
                                   [&](const auto& s) { return s.first == comBarra; });
    if (ehSubarvore) {
      responderRedirecionamento(res, codificarCaminhoURL(comBarra) + req.consulta(), 301);
      return true;
    }
  }
  // Unclean paths get a 301 to their clean form: "/a//b/../c" goes to "/a/c".
  if (limpo != req.caminho) {
    responderRedirecionamento(res, codificarCaminhoURL(limpo) + req.consulta(), 301);
    return true;
  }
  return false;
}

bool Roteador::antesDoCorpo(Requisicao& req, Resposta& res) const {
  if (redirecionar(req, res)) return true;
  const Rota* rota = procurar(req.caminho);
  if (!rota) return false;
  for (const Verificacao& v : rota->verificacoes) {
    // leitura takes precedence over reserva. A check that returns true has written the reply,
    // which ends processing here.
    if (v.leitura ? v.leitura(req, res) : v.reserva && v.reserva(req, res)) return true;
  }
  return false;
}

FilaRota Roteador::fila(const Requisicao& req) const {
  // A path that will be redirected has no route here, so it goes to the light queue.
  if (limparCaminho(req.caminho) != req.caminho) return FilaRota::leve;
  const Rota* rota = procurar(req.caminho);
  return rota ? rota->fila : FilaRota::leve;
}

std::vector<FilaRota> Roteador::filas() const {
  std::vector<FilaRota> nomes;
  auto anotar = [&](FilaRota f) {
    if (std::find(nomes.begin(), nomes.end(), f) == nomes.end()) nomes.push_back(f);
  };
  for (const auto& [padrao, rota] : exatos_) anotar(rota.fila);
  for (const auto& [padrao, rota] : subarvores_) anotar(rota.fila);
  return nomes;
}

bool Roteador::aceitaCorpo(const Requisicao& req) const {
  // Looks up the cleaned path, unlike fila and atender, so a request bound for a redirect can
  // still accept a body.
  const Rota* rota = procurar(limparCaminho(req.caminho));
  return rota && rota->comCorpo;
}

void Roteador::atender(const Requisicao& req, Resposta& res) const {
  if (redirecionar(req, res)) return;
  const Rota* rota = procurar(req.caminho);
  if (!rota) {
    responderErroTexto(res, 404, "404 page not found");
    return;
  }
  for (const Verificacao& v : rota->verificacoes) {
    // Checks that have only reserva are not run again here.
    if (v.leitura && v.leitura(req, res)) return;
  }
  rota->tratador(req, res);
}

}  // namespace estacao
