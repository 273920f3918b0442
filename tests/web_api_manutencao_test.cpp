// The system page's maintenance APIs in this process: the requests to the
// uploader ("/api/central/pedido"), the station's clock, the programs' log
// lines (a fake journalctl first in the site's search path; hostile filters) and the
// settings file (download, preview, restore on a fresh database, bad files).
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/apoio/processo.h"
#include "tests/web_site_local.h"
#include "web/manutencao/copia_configuracao.h"
#include "web/manutencao/registros.h"
#include "web/manutencao/relogio_estacao.h"

using namespace estacao;

namespace fs = std::filesystem;

namespace {

// Expects an answer with status 200 and parses its body without throwing. A body that is not JSON
// gives nlohmann's discarded value, for which is_object() is false. No answer at all gives null.
nlohmann::json json(const httplib::Result& r) {
  EXPECT_TRUE(r);
  if (!r) return nullptr;
  EXPECT_EQ(r->status, 200) << r->body;
  return nlohmann::json::parse(r->body, nullptr, false);
}

// Fake programs, the only ones in the search path of the site's command
// runner (the real timedatectl or journalctl is never reached): each run
// records the name it was run by and its arguments, prints the answer set for
// "program first-argument" (else for the program) and exits with its status.
class ComandosFalsos {
 public:
  // One run of a fake program: the name it was started as, then its arguments in order.
  struct Chamada {
    std::string programa;
    std::vector<std::string> argumentos;
  };

  // The directory that holds the fake programs. The tests pass it as the site's whole PATH.
  std::string path() const { return dir_.caminho().string(); }

  // The key is "program" or "program first-argument". The first key for a program writes its
  // script. Later calls only rewrite the answer files, so a test can change an answer between
  // requests.
  void responder(const std::string& chave, const SaidaComando& resposta) {
    const std::string programa = chave.substr(0, chave.find(' '));
    const fs::path falso = dir_.caminho() / programa;
    if (!fs::exists(falso)) {
      const std::string d = dir_.caminho().string();
      // The script appends its name and each argument, each followed by \037, then \036 to end the
      // record. It then tries the answer for "program $1" before the one for the bare program. If
      // neither exists it exits 127.
      escreverArquivo(falso, "#!/bin/sh\n"
                             "{ printf '%s\\037' \"${0##*/}\" \"$@\"; printf '\\036'; } >> '" + d + "/chamadas'\n"
                             "for r in '" + d + "/respostas/" + programa + " '\"$1\" '" + d + "/respostas/" + programa + "'; do\n"
                             "  if [ -f \"$r.saida\" ]; then cat \"$r.saida\"; exit \"$(cat \"$r.status\")\"; fi\n"
                             "done\n"
                             "exit 127\n");
      // Without the execute bit, the site's command runner could not start the script.
      fs::permissions(falso, fs::perms::owner_all);
      fs::create_directories(dir_.caminho() / "respostas");
    }
    // Output and exit status go in separate files: the script prints the .saida file and exits
    // with the number in the .status file.
    escreverArquivo(dir_.caminho() / "respostas" / (chave + ".saida"), resposta.saida);
    escreverArquivo(dir_.caminho() / "respostas" / (chave + ".status"), std::to_string(resposta.status));
  }

  // Every run so far, in order.
  std::vector<Chamada> chamadas() const {
    std::vector<Chamada> todas;
    const fs::path registro = dir_.caminho() / "chamadas";
    // No log file means nothing has run yet, so the result is an empty list rather than an error.
    if (!fs::exists(registro)) return todas;
    std::istringstream texto(lerArquivo(registro));
    // Records are split on \036 and fields on \037. The first field is the program name and the
    // rest are its arguments.
    for (std::string linha; std::getline(texto, linha, '\036');) {
      std::istringstream campos(linha);
      Chamada c;
      std::getline(campos, c.programa, '\037');
      for (std::string arg; std::getline(campos, arg, '\037');) c.argumentos.push_back(arg);
      todas.push_back(std::move(c));
    }
    return todas;
  }

 private:
  DiretorioTemporario dir_;
};

// Builds a finished command result with the given text and exit status (0 unless given). The last
// field is always false here.
SaidaComando saida(std::string texto, int status = 0) { return SaidaComando{status, std::move(texto), false}; }

// ---- requests to the uploader ----

TEST(ApiManutencao, PedidoAoUploaderDoInicioAoResultado) {
  // Requests go into pedidos_central. The tests play the uploader's part by setting atendido_em,
  // concluido_em and resultado directly.
  SiteLocal site;
  ASSERT_TRUE(site.pronto());
  auto r = json(site.post("/api/central/pedido", R"({"acao":"testar"})"));
  ASSERT_TRUE(r.is_object());
  // The id returned identifies the stored request, and it is used both for the state lookup and
  // for the direct UPDATEs below.
  long long id = r["id"];
  // Asked again before the uploader answered: the same request, not a second one.
  EXPECT_EQ(json(site.post("/api/central/pedido", R"({"acao":"testar"})"))["id"], id);
  // A different action gets its own request even while the test request is still open.
  long long envio = json(site.post("/api/central/pedido", R"({"acao":"enviar"})"))["id"];
  EXPECT_NE(envio, id);
  // The repeated test request did not add a row: two actions give two rows.
  EXPECT_EQ(site.banco.valor("SELECT COUNT(*) FROM pedidos_central"), "2");

  const std::string consulta = "/api/central/pedido?id=" + std::to_string(id);
  // Each call runs a new lookup, so every check below sees the row as it stands at that moment.
  auto estado = [&] { return json(site.get(consulta)); };
  // With atendido_em still unset, the request reads as waiting.
  EXPECT_EQ(estado()["estado"], "aguardando");
  EXPECT_EQ(estado()["acao"], "testar");
  EXPECT_TRUE(estado()["resultado"].is_null());
  site.banco.sql("UPDATE pedidos_central SET atendido_em = NOW() WHERE id = " + std::to_string(id));
  // Once atendido_em is set, the request reads as in progress.
  EXPECT_EQ(estado()["estado"], "em_andamento");
  site.banco.sql("UPDATE pedidos_central SET concluido_em = NOW(), resultado = "
                 "'{\"acao\":\"testar\",\"sucesso\":false,\"status_http\":500,\"duracao_ms\":12,"
                 "\"erro\":\"API retornou erro 500: fora do ar\",\"url\":\"http://c/api/status\"}' WHERE id = " +
                 std::to_string(id));
  // Once concluido_em is set, the stored resultado JSON is returned as an object, not as text.
  auto fim = estado();
  EXPECT_EQ(fim["estado"], "concluido");
  EXPECT_EQ(fim["resultado"]["status_http"], 500);
  EXPECT_EQ(fim["resultado"]["erro"], "API retornou erro 500: fora do ar");
  // Once concluded, a new test is a new request.
  EXPECT_NE(json(site.post("/api/central/pedido", R"({"acao":"testar"})"))["id"], id);

  // One the uploader never took (it is not running) reads as expired.
  site.banco.sql("UPDATE pedidos_central SET atendido_em = NOW(), concluido_em = NOW(), "
                 "resultado = '{\"expirado\":true}' WHERE id = " + std::to_string(envio));
  // The state is derived from resultado as well as the timestamps: a result holding "expirado"
  // reads as expired, even with both times set.
  EXPECT_EQ(json(site.get("/api/central/pedido?id=" + std::to_string(envio)))["estado"], "expirado");
}

// No refused request may leave a row behind, and lookups need a usable id.
TEST(ApiManutencao, PedidoAoUploaderRecusado) {
  SiteLocal site;
  ASSERT_TRUE(site.pronto());
  struct Caso {
    std::string corpo, erro;
  } casos[] = {
      {"", "Payload inválido"},
      {R"({"acao":1})", "Payload inválido"},
      {"{}", "Ação desconhecida"},
      {R"({"acao":"TESTAR"})", "Ação desconhecida"},
      {R"({"acao":"testar; DROP TABLE pedidos_central"})", "Ação desconhecida"},
  };
  // The action must be a string and must match a known action exactly. Case differences and extra
  // text are refused as unknown.
  for (const auto& c : casos) EXPECT_TRUE(respondeuErro(site.post("/api/central/pedido", c.corpo), 400, c.erro)) << c.corpo;
  // None of the refused posts stored a request.
  EXPECT_EQ(site.banco.valor("SELECT COUNT(*) FROM pedidos_central"), "0");
  // A missing id, text, a negative number and an id with trailing SQL are all refused with the
  // same 400 before any lookup.
  for (const char* alvo : {"/api/central/pedido", "/api/central/pedido?id=abc", "/api/central/pedido?id=-1",
                           "/api/central/pedido?id=1%20OR%201"}) {
    EXPECT_TRUE(respondeuErro(site.get(alvo), 400, "Pedido inválido")) << alvo;
  }
  // A well-formed id with no row behind it gives 404, not 400.
  EXPECT_TRUE(respondeuErro(site.get("/api/central/pedido?id=999"), 404, "Pedido não encontrado"));
  // The database is away: said so, nothing half-done.
  site.banco.sql("RENAME TABLE pedidos_central TO pedidos_fora");
  EXPECT_TRUE(respondeuErro(site.post("/api/central/pedido", R"({"acao":"enviar"})"), 500, "Erro ao registrar o pedido"));
  site.banco.sql("RENAME TABLE pedidos_fora TO pedidos_central");
}

// ---- the clock ----

TEST(RelogioEstacao, EstadosDaSincronizacao) {
  // Output of "timedatectl show": one key=value per line. Only the NTP and NTPSynchronized keys
  // change the outcome in these cases.
  const std::string sincronizado =
      "Timezone=America/Sao_Paulo\nLocalRTC=no\nCanNTP=yes\nNTP=yes\nNTPSynchronized=yes\nTimeUSec=Thu 2026-12-17\n";
  // Output of "timedatectl timesync-status", where Server and Offset are read after their labels
  // whatever the leading spaces.
  const std::string timesync =
      "       Server: 192.168.0.1 (a.ntp.br)\nPoll interval: 34min 8s (min: 32s; max 34min 8s)\n"
      "         Leap: normal\n       Offset: -1.234ms\n        Delay: 372us\n";
  // One pair of command results and the state expected from them. An empty optional means the
  // value is unknown, and erro holds a piece of text the error must contain.
  struct Caso {
    const char* nome;
    Resultado<SaidaComando> show, timesync;
    std::string estado;
    std::optional<bool> ntp, sinc;
    std::optional<std::string> servidor;
    std::optional<double> deslocamento;
    const char* erro;  // part of erro ("" none)
  } casos[] = {
      {"sincronizado", saida(sincronizado), saida(timesync), "sincronizado", true, true, "192.168.0.1 (a.ntp.br)", -1.234, ""},
      {"ntp ligado sem sincronizar",
       saida("NTP=yes\nNTPSynchronized=no\n"), saida("       Server: (null) (a.ntp.br)\n"),
       "nao_sincronizado", true, false, "(null) (a.ntp.br)", std::nullopt, ""},
      {"ntp desligado", saida("NTP=no\nNTPSynchronized=no\n"), falha("não consultado"),
       "ntp_desligado", false, false, std::nullopt, std::nullopt, ""},
      {"outro daemon mantém o relógio (chrony)", saida("NTP=no\nNTPSynchronized=yes\n"),
       saida("", 1), "sincronizado", false, true, std::nullopt, std::nullopt, ""},
      {"timesyncd não responde", saida("NTP=yes\nNTPSynchronized=yes\n"), saida("", 1),
       "sincronizado", true, true, std::nullopt, std::nullopt, "timesync-status: saiu com status 1"},
      {"sem timedatectl", falha("exec: \"timedatectl\": No such file or directory"), falha("x"),
       "desconhecido", std::nullopt, std::nullopt, std::nullopt, std::nullopt, "No such file"},
      {"timedatectl falha (sem D-Bus)", saida("", 1), falha("x"),
       "desconhecido", std::nullopt, std::nullopt, std::nullopt, std::nullopt, "saiu com status 1"},
      {"saída estranha", saida("Failed to connect to bus\n"), falha("x"),
       "desconhecido", std::nullopt, std::nullopt, std::nullopt, std::nullopt, "NTPSynchronized"},
  };
  // Each case runs the parser without any commands, and SCOPED_TRACE names the failing case.
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    auto s = interpretarSincronizacao(c.show, c.timesync);
    EXPECT_EQ(s.estado, c.estado);
    EXPECT_EQ(s.ntpAtivo, c.ntp);
    EXPECT_EQ(s.sincronizado, c.sinc);
    EXPECT_EQ(s.servidor, c.servidor);
    ASSERT_EQ(s.deslocamentoMs.has_value(), c.deslocamento.has_value());
    if (c.deslocamento) EXPECT_DOUBLE_EQ(*s.deslocamentoMs, *c.deslocamento);
    // An empty expected error means the parsed error must be exactly empty, not just lacking some
    // text.
    if (*c.erro) EXPECT_NE(s.erro.find(c.erro), std::string::npos) << s.erro;
    else EXPECT_EQ(s.erro, "");
  }
}

// Durations in systemd's format come back in milliseconds. For example, "-1min 3s" is -(60000 +
// 3000) = -63000, and "1.5h" is 1.5 × 3600000 = 5.4e6. A unit that is not known, such as
// "parsecs", gives no value.
TEST(RelogioEstacao, DuracoesDoSystemd) {
  struct Caso {
    const char* texto;
    std::optional<double> ms;
  } casos[] = {
      {"+1.234ms", 1.234}, {"-92us", -0.092}, {"2s", 2000}, {"-1min 3s", -63000}, {"500ns", 0.0005},
      {"+12µs", 0.012}, {"", std::nullopt}, {"abc", std::nullopt}, {"3 parsecs", std::nullopt}, {"1.5h", 5.4e6},
  };
  for (const auto& c : casos) {
    auto v = lerDuracaoSystemd(c.texto);
    ASSERT_EQ(v.has_value(), c.ms.has_value()) << c.texto;
    // The tolerance allows for rounding in fractional results such as 500ns = 0.0005 ms.
    if (v) EXPECT_NEAR(*v, *c.ms, 1e-9) << c.texto;
  }
}

// The clock route runs both timedatectl queries through the fake programs and returns the time
// together with the sync state.
TEST(ApiManutencao, RelogioDaEstacaoPelaRota) {
  ComandosFalsos falsos;
  falsos.responder("timedatectl show", saida("NTP=yes\nNTPSynchronized=no\n"));
  falsos.responder("timedatectl timesync-status", saida("Server: 10.0.0.1\n Offset: +3.5s\n"));
  // The fake directory is the whole PATH, so only the fake timedatectl can be run.
  SiteLocal site(Ambiente{{"PATH", falsos.path()}});
  ASSERT_TRUE(site.pronto());
  // The reported epoch_ms must fall between the times taken just before and just after the
  // request.
  auto antes = std::chrono::system_clock::now();
  auto r = json(site.get("/api/estacao/relogio"));
  auto depois = std::chrono::system_clock::now();
  ASSERT_TRUE(r.is_object());
  auto ms = [](auto t) { return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count(); };
  EXPECT_GE(r["epoch_ms"].get<long long>(), ms(antes));
  EXPECT_LE(r["epoch_ms"].get<long long>(), ms(depois));
  EXPECT_EQ(r["deslocamento_utc"], "-03:00");
  EXPECT_EQ(r["sincronizacao"]["estado"], "nao_sincronizado");
  EXPECT_EQ(r["sincronizacao"]["servidor"], "10.0.0.1");
  // "+3.5s" from the fake timesync-status is read as 3.5 × 1000 = 3500 ms.
  EXPECT_EQ(r["sincronizacao"]["deslocamento_ms"], 3500);
  // Exactly two runs took place, "show" first and then the timesync query.
  ASSERT_EQ(falsos.chamadas().size(), 2u);
  EXPECT_EQ(falsos.chamadas()[0].argumentos, std::vector<std::string>{"show"});

  // The footer's time runs no command.
  auto h = json(site.get("/api/estacao/hora"));
  EXPECT_TRUE(h["epoch_ms"].is_number_integer());
  EXPECT_TRUE(h.contains("hora_local") && !h.contains("sincronizacao"));
  // The footer route still left the run count at two, so it answered without starting any program.
  EXPECT_EQ(falsos.chamadas().size(), 2u);
}

// ---- the programs' log lines ----

// Three journal records: an info line with the program's own date prefix,
// an error by tag, and a line stored as bytes (not UTF-8); plus junk.
const std::string kJournal =
    R"({"__REALTIME_TIMESTAMP":"1765990000000000","_SYSTEMD_UNIT":"estacao-uploader.service","PRIORITY":"6","MESSAGE":"2026/12/17 13:46:40 [ERRO] Falha ao gravar o resultado do pedido 3: x"})" "\n"
    R"({"__REALTIME_TIMESTAMP":"1765989990000000","_SYSTEMD_UNIT":"estacao-collector.service","PRIORITY":"4","MESSAGE":"linha serial sem dados"})" "\n"
    "não é JSON\n"
    R"({"__REALTIME_TIMESTAMP":"1765989980000000","SYSLOG_IDENTIFIER":"sampler","PRIORITY":"6","MESSAGE":[65,255,66]})" "\n"
    R"({"__REALTIME_TIMESTAMP":"1765989970000000","_SYSTEMD_UNIT":"estacao-web.service","MESSAGE":"2026/12/17 13:46:10 [GET] /dashboard — 1.2ms"})" "\n";

// Of the five journal lines, the one that is not JSON is dropped. The other four keep their input
// order.
TEST(RegistrosProgramas, JournalInterpretado) {
  auto linhas = interpretarJournal(kJournal);
  ASSERT_EQ(linhas.size(), 4u);
  // The program name comes from the unit name with "estacao-" and ".service" removed, or, when
  // there is no unit, from SYSLOG_IDENTIFIER (as "sampler" shows).
  EXPECT_EQ(linhas[0].programa, "uploader");
  // The "[ERRO]" tag makes this line an error although its priority is 6.
  EXPECT_EQ(linhas[0].nivel, "erro");
  // The program's own leading date is removed, because the journal timestamp supplies the time.
  EXPECT_EQ(linhas[0].mensagem, "[ERRO] Falha ao gravar o resultado do pedido 3: x");
  EXPECT_EQ(linhas[0].microssegundos, 1765990000000000LL);
  EXPECT_EQ(linhas[1].programa, "collector");
  EXPECT_EQ(linhas[1].nivel, "aviso");
  EXPECT_EQ(linhas[2].programa, "sampler");
  // A message stored as a byte array is decoded, and the byte 255, which is not valid UTF-8, shows
  // as '?'.
  EXPECT_EQ(linhas[2].mensagem, "A?B");
  // With no PRIORITY field and no tag, the level falls back to info.
  EXPECT_EQ(linhas[3].nivel, "info");
  EXPECT_EQ(linhas[3].mensagem, "[GET] /dashboard — 1.2ms");
  struct Caso {
    const char* mensagem;
    std::optional<int> prioridade;
    const char* nivel;
  } niveis[] = {
      {"[AVISO] disco quase cheio", 6, "aviso"}, {"Erro ao buscar eventos: x", 6, "erro"},
      {"Falha ao enviar status: x", std::nullopt, "erro"}, {"tudo certo", 3, "erro"}, {"tudo certo", 5, "info"},
  };
  // A tag or an "Erro ao"/"Falha ao" opening decides the level before the priority does. Without
  // either, priority 3 gives erro and 5 gives info.
  for (const auto& c : niveis) EXPECT_EQ(nivelDaMensagem(c.mensagem, c.prioridade), c.nivel) << c.mensagem;
}

TEST(ApiManutencao, RegistrosFiltradosENadaDoPedidoChegaAoComando) {
  ComandosFalsos falsos;
  falsos.responder("journalctl", saida(kJournal));
  SiteLocal site(Ambiente{{"PATH", falsos.path()}});
  ASSERT_TRUE(site.pronto());

  // With no filters, one journalctl run is made with a fixed argument list.
  auto todas = json(site.get("/api/sistema/registros"));
  ASSERT_EQ(todas["linhas"].size(), 4u);
  // The time is formatted from the record's microseconds, with the same helper the route uses.
  EXPECT_EQ(todas["linhas"][0]["hora"], textoDataHora(Instante(std::chrono::microseconds(1765990000000000LL))));
  EXPECT_TRUE(todas["erro"].is_null());
  ASSERT_EQ(falsos.chamadas().size(), 1u);
  // The defaults are newest first (-r), JSON output limited to four fields, 200 lines, and one -u
  // for each known program.
  std::vector<std::string> esperados{"--no-pager", "--quiet", "-r", "-o", "json",
                                     "--output-fields=MESSAGE,PRIORITY,_SYSTEMD_UNIT,SYSLOG_IDENTIFIER", "-n", "200"};
  for (const auto& p : programasRegistro()) {
    esperados.push_back("-u");
    esperados.push_back(p.unidade);
  }
  EXPECT_EQ(falsos.chamadas()[0].programa, "journalctl");
  EXPECT_EQ(falsos.chamadas()[0].argumentos, esperados);

  // One program, errors only, 1 line: one fixed unit name; the level is
  // applied here over more lines.
  auto erros = json(site.get("/api/sistema/registros?programa=uploader&nivel=erro&linhas=1"));
  ASSERT_EQ(erros["linhas"].size(), 1u);
  EXPECT_EQ(erros["linhas"][0]["programa"], "uploader");
  EXPECT_EQ(falsos.chamadas().back().argumentos,
            (std::vector<std::string>{"--no-pager", "--quiet", "-r", "-o", "json",
                                      "--output-fields=MESSAGE,PRIORITY,_SYSTEMD_UNIT,SYSLOG_IDENTIFIER", "-n", "3000",
                                      "-u", "estacao-uploader.service"}));
  // A warning filter also keeps errors, so the uploader error and the collector warning give two
  // lines.
  auto avisos = json(site.get("/api/sistema/registros?nivel=aviso"));
  EXPECT_EQ(avisos["linhas"].size(), 2u);

  // Hostile or unknown values are refused before anything runs.
  const size_t chamadas = falsos.chamadas().size();
  // Each value must be one of the fixed choices: a known short program name in lower case, a known
  // level, a line count from 1 to 1000, or a known format. Anything else is a 400 with the same
  // prefix.
  for (const char* alvo : {
           "/api/sistema/registros?programa=web;rm%20-rf%20/",
           "/api/sistema/registros?programa=--file=/etc/shadow",
           "/api/sistema/registros?programa=-u",
           "/api/sistema/registros?programa=estacao-web.service",
           "/api/sistema/registros?programa=web%0A-f",
           "/api/sistema/registros?programa=WEB",
           "/api/sistema/registros?nivel=debug",
           "/api/sistema/registros?nivel=erro%20--merge",
           "/api/sistema/registros?linhas=0",
           "/api/sistema/registros?linhas=1001",
           "/api/sistema/registros?linhas=10;ls",
           "/api/sistema/registros?linhas=-5",
           "/api/sistema/registros?linhas=99999999999999999999",
           "/api/sistema/registros?formato=sh",
       }) {
    auto r = site.get(alvo);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400) << alvo;
    EXPECT_EQ(r->body.rfind("Filtro inválido: ", 0), 0u) << alvo << ": " << r->body;
  }
  EXPECT_EQ(falsos.chamadas().size(), chamadas);

  // The download: oldest first, one line each.
  auto texto = site.get("/api/sistema/registros?programa=todos&formato=texto");
  ASSERT_TRUE(texto);
  EXPECT_EQ(texto->get_header_value("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_NE(texto->get_header_value("Content-Disposition").find("attachment; filename=\"registros-estacao-"), std::string::npos);
  // The text download has one line per record, four here.
  EXPECT_EQ(std::count(texto->body.begin(), texto->body.end(), '\n'), 4);
  EXPECT_NE(texto->body.find(" web [info] [GET] /dashboard — 1.2ms\n"), std::string::npos) << texto->body;
  // The text file runs oldest first: the web line (the earliest timestamp) comes before the
  // uploader line.
  EXPECT_LT(texto->body.find("/dashboard"), texto->body.find("Falha ao gravar"));

  // A journal the site may not read is said so, not shown as empty.
  falsos.responder("journalctl", saida("", 1));
  auto fechado = json(site.get("/api/sistema/registros"));
  EXPECT_EQ(fechado["linhas"].size(), 0u);
  // The failure is reported in erro next to an empty list, not shown as an empty journal.
  EXPECT_EQ(fechado["erro"], "journalctl terminou com status 1");
}

// Programs that run outside systemd (the demo) write "<program>.log" files;
// with WEB_REGISTROS_PASTA the page reads those, merged newest first, and no
// journalctl runs.
TEST(ApiManutencao, RegistrosDosArquivosDosProgramas) {
  DiretorioTemporario pasta;
  auto escrever = [&](const std::string& nome, const std::string& texto) {
    std::ofstream(pasta.caminho() / nome, std::ios::binary) << texto;
  };
  // The collector file mixes dated lines, a line without a date, a blank line and a line ending in
  // \r\n.
  escrever("collector.log",
           "2026/12/17 10:00:00 Conectado ao MariaDB/MySQL com sucesso.\n"
           "2026/12/17 10:00:05 [ERRO] Falha ao gravar o lote: x\n"
           "continuação sem data\n"
           "\n"
           "2026/12/17 10:00:05 [SPOOL] 3 registro(s) guardados\r\n");
  // The web file's first line comes before any dated line.
  escrever("web.log", "linha de antes de qualquer data\n2026/12/17 10:00:03 [AVISO] disco quase cheio\n");
  // Longer than what is read: only its end, and no piece of a line.
  std::string longo = "2026/12/17 09:00:00 primeira\n";
  // The file grows to 50000 bytes past kFimArquivoRegistro, so only its end is read and the cut
  // falls inside a line.
  for (int i = 0; longo.size() < kFimArquivoRegistro + 50000; ++i) {
    // Each message is "linha " (6) + six digits + a space + 40 'x', which is 53 characters. That
    // is the length checked below.
    longo += fmt::format("2026/12/17 09:{:02}:{:02} linha {:06} {}\n", i / 60 % 60, i % 60, i, std::string(40, 'x'));
  }
  // The last line has no newline, and it must still be read as a whole line.
  longo += "2026/12/17 09:59:59 última";  // no newline at the end
  escrever("collector-basic.log", longo);

  ComandosFalsos falsos;
  falsos.responder("journalctl", saida(kJournal));
  // WEB_REGISTROS_PASTA points the route at the folder, and the fake journalctl is still there to
  // catch any run.
  SiteLocal site(Ambiente{{"PATH", falsos.path()}, {"WEB_REGISTROS_PASTA", pasta.caminho().string()}});
  ASSERT_TRUE(site.pronto());

  auto coletor = json(site.get("/api/sistema/registros?programa=collector"));
  EXPECT_TRUE(coletor["erro"].is_null());
  std::vector<std::string> mensagens;
  for (const auto& l : coletor["linhas"]) mensagens.push_back(l["mensagem"]);
  // Newest first, and lines with the same time come out in reverse file order. The blank line is
  // gone, and the \r is stripped from the SPOOL line.
  EXPECT_EQ(mensagens, (std::vector<std::string>{"[SPOOL] 3 registro(s) guardados", "continuação sem data",
                                                 "[ERRO] Falha ao gravar o lote: x",
                                                 "Conectado ao MariaDB/MySQL com sucesso."}));
  EXPECT_EQ(coletor["linhas"][0]["hora"], "2026-12-17 10:00:05");
  // A line without a date takes the time of the line before it in the file.
  EXPECT_EQ(coletor["linhas"][1]["hora"], "2026-12-17 10:00:05");  // the line before's
  EXPECT_EQ(coletor["linhas"][2]["nivel"], "erro");
  EXPECT_EQ(coletor["linhas"][0]["programa"], "collector");

  // Every program, merged by time; the level and count filters as for the journal.
  auto avisos = json(site.get("/api/sistema/registros?nivel=aviso"));
  ASSERT_EQ(avisos["linhas"].size(), 2u);
  // The collector error at 10:00:05 comes before the web warning at 10:00:03, because the merged
  // list is newest first.
  EXPECT_EQ(avisos["linhas"][0]["mensagem"], "[ERRO] Falha ao gravar o lote: x");
  EXPECT_EQ(avisos["linhas"][1]["programa"], "web");
  EXPECT_EQ(avisos["linhas"][1]["hora"], "2026-12-17 10:00:03");
  auto duas = json(site.get("/api/sistema/registros?linhas=2"));
  EXPECT_EQ(duas["linhas"].size(), 2u);

  // At most 1000 lines are asked for from the tail, and the last line of the file comes first.
  auto basico = json(site.get("/api/sistema/registros?programa=collector-basic&linhas=1000"));
  ASSERT_EQ(basico["linhas"].size(), 1000u);
  EXPECT_EQ(basico["linhas"][0]["mensagem"], "última");
  for (const auto& l : basico["linhas"]) {
    const std::string m = l["mensagem"];
    // Every line is either the final one or a full 53-character line, so the partial line at the
    // cut was dropped.
    EXPECT_TRUE(m == "última" || (m.rfind("linha ", 0) == 0 && m.size() == 53)) << m;
  }
  // Reading the files never ran journalctl.
  EXPECT_TRUE(falsos.chamadas().empty()) << "journalctl ran";

  // A folder that is not there is said so.
  SiteLocal semPasta(Ambiente{{"PATH", falsos.path()}, {"WEB_REGISTROS_PASTA", (pasta.caminho() / "nada").string()}});
  ASSERT_TRUE(semPasta.pronto());
  auto nada = json(semPasta.get("/api/sistema/registros"));
  EXPECT_EQ(nada["linhas"].size(), 0u);
  // The missing folder is reported in erro, with an empty list.
  EXPECT_NE(nada["erro"].get<std::string>().find("não encontrada"), std::string::npos) << nada;
}

// ---- the settings file ----

// Everything the settings file covers, as one text, for comparing stations.
std::string configuracao(BancoTeste& b) {
  // Joins the system settings row, the lanes (in the same form as the lane tests) and the first
  // network row into "settings#lanes#network". Two stations can then be compared with one string.
  return b.valor("SELECT CONCAT_WS('|', id_equipamento, tempo_amostra_minutos, alarme_porta_segundos, usa_piezo) "
                 "FROM configuracoes_sistema WHERE id = 1") +
         "#" +
         b.valor("SELECT COALESCE(GROUP_CONCAT(CONCAT_WS(',', numero_faixa, esta_ativa, distancia_laco_cm, faixa_virtual, "
                 "sentido_fluxo) ORDER BY numero_faixa SEPARATOR ';'), '') FROM faixas_configuracao") +
         "#" + b.valor("SELECT CONCAT_WS('|', id, ip, netmask, gateway, cdn_central) FROM networks ORDER BY id LIMIT 1");
}

// A settings file downloaded from one station is previewed and restored on a fresh one, after
// which both hold the same settings.
TEST(ApiManutencao, CopiaDaConfiguracaoRestauradaEmOutraEstacao) {
  DiretorioTemporario dir;
  // Each site gets its own interface file path, so the destination's file can be checked on its
  // own.
  const std::string eth0A = (dir.caminho() / "eth0-a").string(), eth0B = (dir.caminho() / "eth0-b").string();
  SiteLocal origem{Ambiente{{"ETH0_INTERFACE_FILE", eth0A}}};
  ASSERT_TRUE(origem.pronto());
  origem.banco.sql("UPDATE configuracoes_sistema SET id_equipamento = 4321, tempo_amostra_minutos = 5, "
                   "alarme_porta_segundos = 90, usa_piezo = 1 WHERE id = 1");
  origem.banco.sql("DELETE FROM faixas_configuracao");
  origem.banco.sql("INSERT INTO faixas_configuracao VALUES (1, 1, 410, 0, 1), (2, 1, 395, 0, 0), (7, 0, 500, 1, 1)");
  // The characters <, & and > in cdn_central check that the text passes through the file
  // unchanged.
  origem.banco.sql("UPDATE networks SET ip = '10.1.2.3', netmask = '255.255.255.0', gateway = '10.1.2.1', "
                   "cdn_central = 'https://central.exemplo/api <&>'");

  auto arquivo = origem.get("/api/sistema/configuracao");
  ASSERT_TRUE(arquivo);
  ASSERT_EQ(arquivo->status, 200);
  // The download's file name includes the station's equipment id, 4321 here.
  EXPECT_NE(arquivo->get_header_value("Content-Disposition").find("configuracao-estacao-4321-"), std::string::npos);
  auto doc = nlohmann::json::parse(arquivo->body);
  EXPECT_EQ(doc["formato"], "estacao-configuracao");
  EXPECT_EQ(doc["faixas"].size(), 3u);

  // A fresh station: the preview lists what changes and writes nothing.
  SiteLocal destino{Ambiente{{"ETH0_INTERFACE_FILE", eth0B}}};
  ASSERT_TRUE(destino.pronto());
  // A snapshot of the fresh station, taken to prove that the preview writes nothing.
  const std::string antes = configuracao(destino.banco);
  auto previa = json(destino.post("/api/sistema/configuracao/previa", arquivo->body));
  ASSERT_TRUE(previa["diferencas"].is_array());
  // Finds the entry for one field and compares both sides. A field that is absent from the list
  // counts as a mismatch.
  auto tem = [&](const std::string& campo, const nlohmann::json& atual, const nlohmann::json& novo) {
    for (const auto& d : previa["diferencas"]) {
      if (d["campo"] == campo) return d["atual"] == atual && d["novo"] == novo;
    }
    return false;
  };
  EXPECT_TRUE(tem("equipamento.id_equipamento", "1", "4321")) << previa.dump();
  // Lane 7 does not exist on the destination, so its current value is null. New values come as
  // text, such as "500".
  EXPECT_TRUE(tem("faixa 7.distancia_laco_cm", nullptr, "500")) << previa.dump();
  // The fresh station's defaults appear as the current side of the network and central fields.
  EXPECT_TRUE(tem("rede.ip_local", "192.168.1.2", "10.1.2.3")) << previa.dump();
  EXPECT_TRUE(tem("central.cdn_central", "192.168.0.204", "https://central.exemplo/api <&>")) << previa.dump();
  EXPECT_EQ(configuracao(destino.banco), antes);
  // The preview did not create the interface file either.
  EXPECT_FALSE(fs::exists(eth0B));

  auto restaurado = json(destino.post("/api/sistema/configuracao/restaurar", arquivo->body));
  EXPECT_EQ(restaurado["status"], "restaurado");
  // The restore reports the same differences that the preview listed.
  EXPECT_EQ(restaurado["diferencas"], previa["diferencas"]);
  // The same settings, through the network path: the row and the interface file.
  auto semId = [](std::string s) { return s.substr(0, s.rfind('#')) + s.substr(s.find('|', s.rfind('#'))); };
  EXPECT_EQ(semId(configuracao(destino.banco)), semId(configuracao(origem.banco)));
  // The restore also wrote the interface file from the restored address, netmask and gateway.
  EXPECT_EQ(lerArquivo(eth0B), "allow-hotplug eth0\niface eth0 inet static\n    address 10.1.2.3\n    netmask 255.255.255.0\n"
                               "    gateway 10.1.2.1\n    dns-nameserver 1.1.1.1 8.8.8.8\n");
  // And its own download is the same file but for the time it was made.
  auto deNovo = nlohmann::json::parse(destino.get("/api/sistema/configuracao")->body);
  // The generation time is the only field expected to differ between the two downloads, so it is
  // removed from both.
  deNovo.erase("gerado_em");
  doc.erase("gerado_em");
  EXPECT_EQ(deNovo, doc);
  // Nothing left to change.
  EXPECT_EQ(json(destino.post("/api/sistema/configuracao/previa", arquivo->body))["diferencas"].size(), 0u);
}

TEST(ApiManutencao, ArquivoRuimNaoGravaNada) {
  DiretorioTemporario dir;
  const std::string eth0 = (dir.caminho() / "eth0").string();
  SiteLocal site{Ambiente{{"ETH0_INTERFACE_FILE", eth0}}};
  ASSERT_TRUE(site.pronto());
  site.banco.sql("INSERT INTO faixas_configuracao VALUES (3, 1, 450, 0, 0)");
  // The good file is the site's own download with the id and the lanes changed, so that restoring
  // it really changes something.
  auto bom = nlohmann::json::parse(site.get("/api/sistema/configuracao")->body);
  bom["equipamento"]["id_equipamento"] = 99;
  bom["faixas"] = nlohmann::json::array({{{"numero_faixa", 1}, {"esta_ativa", 1}, {"distancia_laco_cm", 400},
                                           {"faixa_virtual", 0}, {"sentido_fluxo", 0}}});
  // Every bad file below must leave this exact text unchanged.
  const std::string antes = configuracao(site.banco);

  // Copies the good file, applies one change to the copy, and returns it as text, so each case
  // breaks exactly one thing.
  auto com = [&](auto mudar) {
    auto d = bom;
    mudar(d);
    return d.dump();
  };
  struct Caso {
    const char* nome;
    std::string corpo;
    const char* motivo;  // the start of the reason
  } casos[] = {
      {"não é JSON", "{\"formato\":", "não é JSON"},
      {"lista", "[]", "não é um objeto JSON"},
      {"outro formato", com([](auto& d) { d["formato"] = "outra-coisa"; }), "não é um arquivo de configuração"},
      {"versão futura", com([](auto& d) { d["versao"] = 2; }), "versão do arquivo não suportada"},
      {"sem equipamento", com([](auto& d) { d.erase("equipamento"); }), "equipamento: ausente"},
      {"janela zero", com([](auto& d) { d["equipamento"]["tempo_amostra_minutos"] = 0; }),
       "equipamento.tempo_amostra_minutos: a janela"},
      {"número como texto", com([](auto& d) { d["equipamento"]["usa_piezo"] = "1"; }), "equipamento.usa_piezo: não é um número inteiro"},
      {"fração", com([](auto& d) { d["faixas"][0]["distancia_laco_cm"] = 400.5; }), "faixas[0].distancia_laco_cm: não é"},
      {"fora de 32 bits", com([](auto& d) { d["faixas"][0]["sentido_fluxo"] = 4294967296LL; }), "faixas[0].sentido_fluxo: fora do intervalo"},
      {"faixa sem chave", com([](auto& d) { d["faixas"][0].erase("esta_ativa"); }), "faixas[0].esta_ativa: ausente"},
      {"faixa repetida", com([](auto& d) { d["faixas"].push_back(d["faixas"][0]); }), "faixas[1].numero_faixa: faixa repetida"},
      {"faixas demais", com([](auto& d) {
         // Lanes 2 to 300 are added to the one already there, 300 in all, which is over the 255
         // limit.
         for (int i = 2; i <= 300; ++i) {
           auto f = d["faixas"][0];
           f["numero_faixa"] = i;
           d["faixas"].push_back(f);
         }
       }),
       "faixas: mais de 255"},
      {"ip inválido", com([](auto& d) { d["rede"]["ip_local"] = "10.0.0.300"; }), "rede.ip_local: "},
      {"gateway fora da rede", com([](auto& d) { d["rede"]["gateway"] = "172.16.0.1"; }), "rede.gateway: "},
      {"quebra de linha no ip", com([](auto& d) { d["rede"]["ip_local"] = "10.0.0.5\n    up rm -rf /"; }), "rede.ip_local: "},
      {"central com controle", com([](auto& d) { d["central"]["cdn_central"] = "a\u0007b"; }), "central.cdn_central: "},
      {"sem central", com([](auto& d) { d.erase("central"); }), "central: ausente"},
  };
  // Every case is sent to both the preview and the restore route, and neither may write anything.
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    for (const char* rota : {"/api/sistema/configuracao/previa", "/api/sistema/configuracao/restaurar"}) {
      auto r = site.post(rota, c.corpo);
      ASSERT_TRUE(r);
      // A body over 65536 bytes is refused by size with 413, and its reason text is not checked.
      EXPECT_EQ(r->status, c.corpo.size() > 65536 ? 413 : 400) << rota;
      if (r->status == 400) {
        // The reason names the path of the bad field, for example "faixas[1].numero_faixa", after
        // a fixed prefix.
        EXPECT_EQ(r->body.rfind(std::string("Arquivo inválido: ") + c.motivo, 0), 0u) << rota << ": " << r->body;
      }
    }
    EXPECT_EQ(configuracao(site.banco), antes);
    // The interface file must not appear after any refused file.
    EXPECT_FALSE(fs::exists(eth0));
  }

  // A valid file whose interface file cannot be written: the database
  // writes are undone with it.
  DiretorioTemporario outro;
  // A second site shares the same database, but its interface file sits under directories that do
  // not exist, so writing it fails.
  SiteLocal semArquivo{site.banco, Ambiente{{"ETH0_INTERFACE_FILE", (outro.caminho() / "nao" / "existe" / "eth0").string()}}};
  ASSERT_TRUE(semArquivo.pronto());
  // The database writes are rolled back together with the failed file write, and the message says
  // nothing was changed.
  EXPECT_TRUE(respondeuErro(semArquivo.post("/api/sistema/configuracao/restaurar", bom.dump()), 500,
                            "Erro ao restaurar a configuração; nada foi alterado"));
  EXPECT_EQ(configuracao(site.banco), antes);
  // The good file goes through where the file can be written.
  EXPECT_EQ(json(site.post("/api/sistema/configuracao/restaurar", bom.dump()))["status"], "restaurado");
  EXPECT_NE(configuracao(site.banco), antes);
  // The restored lanes replace the old ones rather than merging with them: lane 3 is gone and only
  // lane 1 remains.
  EXPECT_EQ(site.banco.valor("SELECT GROUP_CONCAT(numero_faixa) FROM faixas_configuracao"), "1");
}

}  // namespace
