// "/api/usuario/senha": the logged-in user changes their own password. The
// current password is required and checked like a login (a wrong one counts
// towards the same pauses); the new one is stored as a bcrypt hash.
#include "common/log.h"
#include "web/site/consultas.h"
#include "web/http/json_entrada.h"
#include "web/http/resposta.h"
#include "web/site/rotas.h"
#include "web/acesso/senha.h"

namespace estacao {

namespace {

constexpr size_t kMinimoSenha = 8;
// bcrypt reads no further: a longer password would be cut without notice.
constexpr size_t kMaximoSenha = 72;

constexpr std::string_view kBancoFora = "O banco de dados está inacessível; a senha não foi alterada.";

}  // namespace

void RotaAPITrocarSenha(Ctx& ctx, const Req& req, Res& res) {
  res.definirCabecalho("Content-Type", "application/json");
  std::string atual, nova;
  auto corpo = CorpoJSON::ler(req.corpo);
  if (!corpo || !corpo->texto("senha_atual", atual).texto("senha_nova", nova).valido()) {
    responderErroTexto(res, 400, "Payload inválido");
    return;
  }
  if (nova.size() < kMinimoSenha || nova.size() > kMaximoSenha) {
    responderErroTexto(res, 400, "A nova senha precisa ter de 8 a 72 caracteres");
    return;
  }
  auto token = lerCookie(req, kCookieSessao);
  auto id = token ? ctx.sessoes.usuario(*token) : std::nullopt;
  if (!id) {
    responderRedirecionamento(res, "/", 303);
    return;
  }
  auto linha = ctx.banco.consultarLinha(consultas::kSenhaDoUsuario, {static_cast<long long>(*id)});
  if (!linha) {
    logf("[ERRO] Falha ao ler o usuário {} para trocar a senha: {}", *id, linha.error().texto);
    responderErroTexto(res, 503, kBancoFora);
    return;
  }
  if (!*linha) {
    responderErroTexto(res, 409, "Este usuário não existe mais; entre de novo.");
    return;
  }
  std::string hash = (*linha)->texto(1).value_or("");
  // Counted under the same address as a login: an IPv4 client of the
  // dual-stack listener without its "::ffff:" prefix.
  std::string endereco = req.enderecoRemoto;
  if (endereco.starts_with("::ffff:") && endereco.find('.') != std::string::npos) endereco.erase(0, 7);
  // The same count as the login's: the account's row.
  const std::string conta = chaveContaDoUsuario(*id);
  if (auto pausa = ctx.tentativas.pausaRestante(endereco, conta); pausa > pausa.zero()) {
    responderErroTexto(res, 429, "Muitas tentativas com a senha atual errada; espere " +
                                     std::to_string(segundosDePausa(pausa)) + " s e tente de novo.");
    return;
  }
  if (!conferirSenha(atual, hash)) {
    // The pause it may start is for the next attempts; this one is refused anyway.
    (void)ctx.tentativas.registrarFalha(endereco, conta);
    logf("[AUTH] Troca de senha recusada para o usuário id {}: senha atual errada", *id);
    responderErroTexto(res, 403, "A senha atual não confere; a senha não foi alterada.");
    return;
  }
  auto novoHash = gerarHashSenha(nova);
  if (!novoHash) {
    logf("[ERRO] Falha ao gerar o hash da nova senha: {}", novoHash.error().texto);
    responderErroTexto(res, 500, "A senha não foi alterada.");
    return;
  }
  auto r = ctx.banco.executar(consultas::kGravarSenha, {*novoHash, static_cast<long long>(*id)});
  if (!r) {
    logf("[ERRO] Falha ao gravar a nova senha do usuário id {}: {}", *id, r.error().texto);
    responderErroTexto(res, 503, kBancoFora);
    return;
  }
  ctx.tentativas.registrarSucesso(endereco, conta);
  // Whoever held the old password may hold a session too: only the one that
  // changed it stays.
  size_t encerradas = ctx.sessoes.revogarDoUsuario(*id, *token);
  logf("[AUTH] Senha do usuário id {} alterada; {} outra(s) sessão(ões) encerrada(s)", *id, encerradas);
  responderTextoJSON(res, "{\"status\":\"atualizado\"}");
}

}  // namespace estacao
