/*
 * Keeps the site's login sessions and the checks placed before its routes. A token drawn from
 * getrandom is stored with a user id and an expiry in a mutex-guarded map. lerCookie later reads
 * the token back from the request's Cookie headers, and recusarSemSessao joins the two. campoNoLog
 * makes request fields fit for a single log line, and LoggerMiddleware uses it to log each request
 * with its duration.
 */
#include "web/acesso/middleware.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/log.h"
#include "web/http/duracao.h"
#include "web/http/resposta.h"

namespace estacao {

Resultado<std::string> gerarTokenSessao() {
  unsigned char bytes[32];
  size_t lidos = 0;
  // getrandom may return fewer bytes than asked, so the loop continues from where it stopped; a
  // call interrupted by EINTR is retried.
  while (lidos < sizeof bytes) {
    ssize_t n = getrandom(bytes + lidos, sizeof bytes - lidos, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return falha(std::strerror(errno), TipoErro::sistema, errno);
    }
    lidos += static_cast<size_t>(n);
  }
  // The high nibble comes first, so byte 0xa7 gives "a7".
  static constexpr char hex[] = "0123456789abcdef";
  std::string token;
  token.reserve(64);
  for (unsigned char b : bytes) {
    token += hex[b >> 4];
    token += hex[b & 0x0f];
  }
  return token;
}

std::string TabelaSessoes::nova(int idUsuario, std::chrono::nanoseconds vida) {
  // The token is drawn before the lock is taken, so the random source never runs under trava_.
  auto token = gerarTokenSessao();
  if (!token) fatalf("[AUTH] Falha ao gerar token de sessão: {}", token.error().texto);
  auto expira = std::chrono::time_point_cast<Instante::duration>(relogio_.agora() + vida);
  std::lock_guard t(trava_);
  // operator[] replaces any entry already stored under that token.
  entradas_[*token] = EntradaSessao{idUsuario, expira};
  return *token;
}

std::optional<int> TabelaSessoes::usuario(const std::string& token) {
  std::lock_guard t(trava_);
  auto it = entradas_.find(token);
  // Unlike validar, this leaves an expired entry in the map. An entry that expires exactly now
  // still counts as live.
  if (it == entradas_.end() || relogio_.agora() > it->second.expiraEm) return std::nullopt;
  return it->second.idUsuario;
}

bool TabelaSessoes::validar(const std::string& token) {
  std::lock_guard t(trava_);
  auto it = entradas_.find(token);
  if (it == entradas_.end()) return false;
  if (relogio_.agora() > it->second.expiraEm) {
    entradas_.erase(it);
    return false;
  }
  return true;
}

void TabelaSessoes::revogar(const std::string& token) {
  std::lock_guard t(trava_);
  entradas_.erase(token);
}

size_t TabelaSessoes::revogarDoUsuario(int idUsuario, const std::string& exceto) {
  std::lock_guard t(trava_);
  return std::erase_if(entradas_, [&](const auto& par) { return par.second.idUsuario == idUsuario && par.first != exceto; });
}

size_t TabelaSessoes::tamanho() const {
  std::lock_guard t(trava_);
  return entradas_.size();
}

namespace {

std::string_view aparar(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// An empty value passes, because the loop has nothing to reject.
bool valorCookieValido(std::string_view v) {
  for (unsigned char c : v) {
    if (c < 0x20 || c >= 0x7f || c == '"' || c == ';' || c == '\\') return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> lerCookie(const Requisicao& req, std::string_view nome) {
  size_t cabecalhos = req.contarCabecalhos("Cookie");
  for (size_t i = 0; i < cabecalhos; ++i) {
    std::string linha = req.cabecalho("Cookie", i);
    std::string_view resto(linha);
    while (!resto.empty()) {
      size_t fim = resto.find(';');
      // Only the ends of each pair are trimmed, not the space around '=', and the name match is
      // case-sensitive. So "iot_session =x" does not match.
      std::string_view par = aparar(resto.substr(0, fim));
      resto = fim == std::string_view::npos ? std::string_view{} : resto.substr(fim + 1);
      size_t igual = par.find('=');
      if (igual == std::string_view::npos || par.substr(0, igual) != nome) continue;
      std::string_view valor = par.substr(igual + 1);
      // One pair of surrounding quotes is stripped. A lone '"' is kept and then fails the check.
      if (valor.size() >= 2 && valor.front() == '"' && valor.back() == '"') valor = valor.substr(1, valor.size() - 2);
      // A malformed value does not stop the search, so a later cookie of that name may still be
      // returned.
      if (!valorCookieValido(valor)) continue;
      return std::string(valor);
    }
  }
  return std::nullopt;
}

std::string campoNoLog(std::string_view campo) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string saida;
  saida.reserve(std::min(campo.size(), kMaxBytesCampoNoLog) + 8);
  size_t i = 0;
  // A newline becomes the two characters \n and byte 0x1b becomes \x1B. Other bytes from 0x80 up,
  // except a C1 pair, are copied unchanged, so UTF-8 text stays readable.
  for (; i < campo.size() && i < kMaxBytesCampoNoLog; ++i) {
    auto c = static_cast<unsigned char>(campo[i]);
    auto escapar = [&](unsigned char b) {
      saida += "\\x";
      saida += hex[b >> 4];
      saida += hex[b & 0x0f];
    };
    if (c == '\n') saida += "\\n";
    else if (c == '\r') saida += "\\r";
    else if (c == '\t') saida += "\\t";
    else if (c == '\\') saida += "\\\\";
    else if (c < 0x20 || c == 0x7f) escapar(c);
    else if (c == 0xc2 && i + 1 < campo.size() && static_cast<unsigned char>(campo[i + 1]) >= 0x80 &&
             static_cast<unsigned char>(campo[i + 1]) <= 0x9f) {
      // U+0080..U+009F: C1 controls (a terminal takes U+009B as an escape).
      escapar(c);
      // ++i consumes the second byte of the pair, so the loop moves past it.
      escapar(static_cast<unsigned char>(campo[++i]));
    } else saida += static_cast<char>(c);
  }
  // i stops short of the field's size only when the byte limit ended the loop.
  if (i < campo.size()) saida += "…";
  return saida;
}

Tratador LoggerMiddleware(Tratador proximo) {
  return [proximo = std::move(proximo)](const Requisicao& req, Resposta& res) {
    auto inicio = std::chrono::steady_clock::now();
    // The log line is written only after the handler returns, so the duration covers its whole
    // run.
    proximo(req, res);
    auto duracao = std::chrono::steady_clock::now() - inicio;
    logf("[{}] {} — {}", campoNoLog(req.metodo), campoNoLog(req.caminho), textoDuracao(duracao));
  };
}

bool recusarSemSessao(TabelaSessoes& sessoes, const Requisicao& req, Resposta& res) {
  auto token = lerCookie(req, kCookieSessao);
  // A missing cookie and an unknown or expired token all get the same redirect.
  if (token && sessoes.validar(*token)) return false;
  responderRedirecionamento(res, "/", 303);
  return true;
}

}  // namespace estacao
