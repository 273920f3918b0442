// Checks against requests that another site makes a browser send: a page on
// any other origin (another host, another port of this host) can post forms
// with the operator's session cookie, but it cannot forge the `Origin` and
// `Referer` headers the browser adds. Pure rules, no I/O.
#pragma once

#include <optional>
#include <string_view>

namespace estacao {

// Methods that change nothing here (GET, HEAD, OPTIONS, TRACE): they need no
// origin check.
bool ehMetodoSeguro(std::string_view metodo);

// True when a state-changing request may go ahead, given its `Host`, `Origin`
// and `Referer` headers (nullopt when absent):
//  - with an `Origin`, it must name this site: scheme http or https and the
//    same host and port as `Host` (letter case and the scheme's default port
//    ignored). "null" and anything unparsable are foreign;
//  - without `Origin`, the same holds for the origin of the `Referer`;
//  - with neither (command-line clients, old browsers), the request passes.
// A request with an `Origin` or `Referer` but without `Host` cannot be matched
// and is refused.
bool origemAceita(std::optional<std::string_view> host, std::optional<std::string_view> origin,
                  std::optional<std::string_view> referer);

// True when a Content-Type names JSON: "application/json", in any letter
// case, with or without parameters ("application/json; charset=utf-8").
bool ehTipoJSON(std::string_view tipoConteudo);

}  // namespace estacao
