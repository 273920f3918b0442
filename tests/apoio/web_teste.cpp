/*
 * Runs the real `web` program for a test and reaches it over HTTP. The constructor prepares the
 * working directory and the environment, starts the process and polls until it answers. entrar()
 * logs in as admin through a fresh client, and comSessao() turns the token into the Cookie header
 * that later requests need.
 */
#include "tests/apoio/web_teste.h"

namespace estacao {

WebTeste::WebTeste(BancoTeste& banco, std::map<std::string, std::string> ambienteExtra) {
  std::filesystem::create_directory_symlink(caminhoFonte("templates"), dir_.caminho() / "templates");
  std::filesystem::create_directory_symlink(caminhoFonte("static"), dir_.caminho() / "static");
  porta_ = portaLivre();
  auto ambiente = banco.ambiente();
  ambiente["API_PORT"] = std::to_string(porta_);
  ambiente["ADMIN_PASSWORD"] = kSenhaAdminTeste;
  ambiente["AMOSTRAS_PATH"] = (dir_.caminho() / "amostras").string();
  // Applied last, so the caller's values replace any of the variables set above.
  for (auto& [k, v] : ambienteExtra) ambiente[k] = v;
  processo_ = std::make_unique<ProcessoTeste>(caminhoPrograma("web"), std::vector<std::string>{}, dir_.caminho(), ambiente);
  iniciado_ = esperarAte([&] {
    httplib::Client c("127.0.0.1", porta_);
    // The 200 ms connect timeout keeps each poll short. Any reply to /static/, whatever its
    // status, counts as started, since only a missing response converts to false.
    c.set_connection_timeout(0, 200000);
    return static_cast<bool>(c.Get("/static/"));
  });
}

std::unique_ptr<httplib::Client> WebTeste::cliente() const {
  auto c = std::make_unique<httplib::Client>("127.0.0.1", porta_);
  c->set_follow_location(false);
  c->set_read_timeout(30, 0);
  return c;
}

std::string entrarComoAdmin(httplib::Client& cliente) {
  auto r = cliente.Post("/login", "username=admin&password=" + std::string(kSenhaAdminTeste),
                        "application/x-www-form-urlencoded");
  if (!r) return "";
  std::string cookie = r->get_header_value("Set-Cookie");
  const std::string prefixo = "iot_session=";
  if (cookie.rfind(prefixo, 0) != 0) return "";
  // Takes the value up to the first ';'. With no ';', find gives npos, and substr keeps the rest
  // of the header.
  return cookie.substr(prefixo.size(), cookie.find(';') - prefixo.size());
}

std::string WebTeste::entrar() const { return entrarComoAdmin(*cliente()); }

httplib::Headers WebTeste::comSessao(const std::string& token) { return {{"Cookie", "iot_session=" + token}}; }

}  // namespace estacao
