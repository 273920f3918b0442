/*
 * Posts JSON bodies to the central API over libcurl, with a fresh easy handle for each request.
 * obterAPIURL resolves the base address from the networks row or the configuration on every call.
 * postarBrutoAPI sets the JSON and key headers and the time limit held in limiteMs, then judges
 * the outcome by HTTP status alone. receberCorpo keeps a reply body only for statuses other than
 * 200 and 201. The only shared state is the once-only global init and the atomic limit.
 */
#include "uploader/cliente_api.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <atomic>
#include <exception>
#include <mutex>

#include "uploader/consultas.h"

namespace estacao {

namespace {

// Atomic because definirLimiteRequisicao may change it while jobs on other threads read it for
// their requests.
std::atomic<long long> limiteMs{kLimiteRequisicao.count()};

bool emBranco(std::string_view s) {
  // An empty string counts as blank, since no non-space character is found.
  return s.find_first_not_of(" \t\n\r\v\f") == std::string_view::npos;
}

void iniciarCurl() {
  // curl_global_init is not thread-safe; jobs post from several threads.
  static std::once_flag feito;
  std::call_once(feito, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Resposta {
  CURL* curl = nullptr;
  std::string corpo;
};

bool aceito(long status) { return status == 200 || status == 201; }

size_t receberCorpo(char* dados, size_t tamanho, size_t n, void* usuario) {
  auto* r = static_cast<Resposta*>(usuario);
  long status = 0;
  curl_easy_getinfo(r->curl, CURLINFO_RESPONSE_CODE, &status);
  // An accepted post needs nothing of its body: stop the transfer here.
  if (aceito(status)) return 0;
  r->corpo.append(dados, tamanho * n);
  return tamanho * n;
}

}  // namespace

void definirLimiteRequisicao(std::chrono::milliseconds limite) { limiteMs = limite.count(); }

std::string obterAPIURL(const ContextoUploader& ctx) {
  std::string url;
  auto linha = ctx.banco.consultarLinha(consultas::kURLCentral);
  // A failed query, a missing row, NULL or a blank value all fall through to the configured
  // addresses.
  if (linha && *linha && (*linha)->colunas() == 1 && !(*linha)->nulo(0) && !emBranco(*(*linha)->valores[0])) {
    url = *(*linha)->valores[0];
  }
  if (url.empty()) {
    url = ctx.config.urlAPI;
    if (emBranco(url)) {
      url = ctx.config.urlAPIPadrao;
      if (emBranco(url)) url = kURLAPIPadrao;
    }
  }
  if (!url.starts_with("http")) url = "http://" + url;
  return url;
}

Resultado<> postarBrutoAPI(const ContextoUploader& ctx, std::string_view caminho, std::string_view corpo,
                           long* statusHTTP) {
  iniciarCurl();
  std::string url = obterAPIURL(ctx);
  url += caminho;

  CURL* curl = curl_easy_init();
  if (!curl) return falha("curl_easy_init falhou");
  // Zeroed so that an empty first byte means libcurl wrote no detail.
  char detalhe[CURL_ERROR_SIZE] = {0};
  Resposta resposta{curl, {}};

  const auto& chave = ctx.config.chaveAPI;
  // "Name;" is how libcurl sends a header with an empty value.
  std::string cabecalhoChave = chave.empty() ? std::string("X-API-Key;") : "X-API-Key: " + chave;
  curl_slist* cabecalhos = curl_slist_append(nullptr, "Content-Type: application/json");
  cabecalhos = curl_slist_append(cabecalhos, cabecalhoChave.c_str());

  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  // libcurl uses this pointer without copying, which is fine because corpo lives until
  // curl_easy_perform returns below.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, corpo.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(corpo.size()));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, cabecalhos);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(limiteMs.load()));
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);  // signals and threads do not mix
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, detalhe);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, receberCorpo);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &resposta);

  // rc is consulted only when no status arrived, because an accepted reply aborted by receberCorpo
  // returns an error code with status 200.
  CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(cabecalhos);
  curl_easy_cleanup(curl);
  if (statusHTTP) *statusHTTP = status;

  // No status means no reply came at all, as with a DNS, connection or time-out failure.
  if (status == 0) {
    // No response arrived: the transport's own error.
    std::string texto = detalhe[0] ? detalhe : curl_easy_strerror(rc);
    return falha(fmt::format("POST {}: {}", url, texto), TipoErro::transporte, static_cast<int>(rc));
  }
  if (aceito(status)) return {};
  // A body cut short by an error is used as far as it was read.
  return falha(fmt::format("API retornou erro {}: {}", status, resposta.corpo), TipoErro::http, static_cast<int>(status));
}

Resultado<> postarAPI(const ContextoUploader& ctx, std::string_view caminho, const Json& corpo, long* statusHTTP) {
  std::string texto;
  try {
    texto = textoJSON(corpo);
  } catch (const std::exception& e) {
    // An encoding failure is returned as an error, and nothing is sent.
    return falha(e.what());
  }
  return postarBrutoAPI(ctx, caminho, texto, statusHTTP);
}

}  // namespace estacao
