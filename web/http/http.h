// The site's own request and reply: what a handler reads and what it writes,
// whatever server carries them.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/erro.h"

namespace estacao {

// Header names compare without regard to case ("content-type" finds
// "Content-Type"); values keep the order they came in.
struct MenorSemCaixa {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};
using CabecalhosHTTP = std::multimap<std::string, std::string, MenorSemCaixa>;

// One part of a multipart/form-data body. A part with a file name is a file,
// not a form field.
struct ParteFormulario {
  std::string nome;
  std::string conteudo;
  std::string nomeArquivo;  // empty for a plain field
  std::string tipo;         // the part's Content-Type, when it gave one
};

struct Requisicao {
  std::string metodo;          // "GET", "POST", ... as sent
  std::string alvo;            // the request target as sent: path and query ("/a%20b?x=1")
  std::string caminho;         // the target's path, percent-decoded ("/a b")
  CabecalhosHTTP cabecalhos;
  std::string corpo;           // the whole body (the server bounds its size)
  std::vector<ParteFormulario> partes;  // a multipart/form-data body, split by the server
  std::string enderecoRemoto;  // the peer's address as text ("127.0.0.1", "::1")
  int portaRemota = 0;
  // A place the route's gate took for this request (one of the few exports
  // at a time): held until the request ends, or longer by a reply producer
  // that keeps a copy until its body is done.
  std::shared_ptr<void> vaga;

  bool temCabecalho(std::string_view nome) const;
  // The `indice`-th value of header `nome`; empty text when there is none.
  std::string cabecalho(std::string_view nome, size_t indice = 0) const;
  size_t contarCabecalhos(std::string_view nome) const;
  void definirCabecalho(std::string nome, std::string valor);  // adds one value
  // The query string with its '?' ("?x=1"); empty when the target has none.
  std::string consulta() const;
  // The first value of query parameter `nome`, decoded ('+' is a blank);
  // empty text when absent.
  std::string parametro(std::string_view nome) const;
};

// A reply body made while it is sent (see Resposta::produtor).
using ProdutorCorpo = std::function<Resultado<size_t>(char* destino, size_t maximo)>;

// Status 0 means "not chosen": the server answers 200, or 206 with the part a
// single byte range asked for (what the file server wants).
class CanalEventos;  // web/http/canal_eventos.h

struct Resposta {
  int status = 0;
  CabecalhosHTTP cabecalhos;
  std::string corpo;
  // A body made while it is sent, in place of `corpo` (a large export read in
  // batches, in constant memory): each call writes at most `maximo` bytes into
  // `destino` and returns how many, 0 at the end. An error cuts the reply
  // short (the client sees an incomplete chunked body). The server sends such
  // a reply chunked, without Content-Length, and ignores byte ranges for it.
  // Calls come one at a time, from the server's producing threads and never
  // from an event loop, a little ahead of the client's reading: a call may
  // wait (on the database) without holding up any other client.
  ProdutorCorpo produtor;
  // A body that stays open and carries what is written into the channel
  // while it lasts (server-sent events), in place of `corpo`: sent chunked,
  // on no thread of its own (web/http/canal_eventos.h).
  std::shared_ptr<CanalEventos> canal;

  bool temCabecalho(std::string_view nome) const;
  std::string cabecalho(std::string_view nome, size_t indice = 0) const;
  // Replaces every value of `nome` with `valor`.
  void definirCabecalho(std::string nome, std::string valor);
  // Adds one more value of `nome` (e.g. a second "Set-Cookie").
  void acrescentarCabecalho(std::string nome, std::string valor);
  // The body and its "Content-Type" (replacing any set before).
  void definirConteudo(std::string corpo, std::string tipo);
  std::string tipoConteudo() const { return cabecalho("Content-Type"); }
};

// What answers a request: reads `req`, writes `res`.
using Tratador = std::function<void(const Requisicao&, Resposta&)>;

}  // namespace estacao
