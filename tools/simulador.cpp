/*
 * Plays the base board on a pseudo-terminal. The command line is parsed into OpcoesSimulador, and
 * simular then runs one loop over four due times (passage, event, status, chattering pulse): it
 * waits for the earliest while draining what the collector writes, builds that frame with optional
 * leading noise, and writes it to the non-blocking master that abrirPty opened. Pacing follows the
 * line's byte rate through linhaLivre, and ResumoSimulacao counts a frame only once all its bytes
 * went out.
 */
#include "tools/simulador.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <ctime>
#include <memory>
#include <thread>

#include "protocolo/comando_configuracao.h"
#include "protocolo/quadro.h"
#include "tools/ruido.h"
#include "tools/trafego.h"

namespace estacao {

const char* const kUsoSimulador =
    "uso: simulador-placa [opções]\n"
    "  --taxa N              passagens por segundo no pico do dia (padrão 1)\n"
    "  --sem-perfil          taxa constante, sem a variação ao longo do dia\n"
    "  --regular             passagens a intervalos iguais em vez de chegadas aleatórias\n"
    "  --duracao S           segundos de tráfego (0 = até ser parado; padrão 0)\n"
    "  --permanecer S        segundos com a linha aberta após o tráfego (-1 = até ser parado)\n"
    "  --faixas N            faixas 1..N (1 a 8; padrão 4)\n"
    "  --semente N           semente do gerador (padrão: relógio)\n"
    "  --ruido P             chance por quadro de bytes de ruído antes dele (padrão 0.01)\n"
    "  --invalidas P         fração de passagens que o coletor deve rejeitar (padrão 0)\n"
    "  --eventos-por-minuto N  eventos da placa, códigos 1 a 9 (padrão 0.5)\n"
    "  --status-segundos S   um quadro de status a cada S segundos (0 = nenhum; padrão 10)\n"
    "  --distancia-cm N      distância entre laços usada nos tempos (padrão 400)\n"
    "  --esperar-setup       só envia após receber o comando de setup do coletor\n"
    "  --sem-ritmo-linha     ignora o limite da linha (384 quadros/s)\n"
    "  --silenciar-faixa N   a faixa N não envia nenhuma passagem (laço mudo)\n"
    "  --tagarelar-faixa N   a faixa N envia também pulsos curtos a intervalos iguais (laço tagarela)\n"
    "  --tagarela-por-segundo N  pulsos por segundo da faixa tagarela (padrão 2)\n"
    "  --link CAMINHO        cria um link simbólico para o dispositivo\n"
    "  --resumo ARQUIVO      grava também o resumo JSON neste arquivo\n"
    "  --quadros ARQUIVO     acrescenta uma linha por quadro enviado inteiro: hora Unix e os 10 bytes em hexadecimal\n";

namespace {
// Accepts only text that is wholly a finite number: "12x" fails because stod stops before the end,
// and "inf" or "nan" fail the finiteness test. Exceptions from stod and the one thrown here end in
// the same error text.
Resultado<double> numero(const std::string& nome, const std::string& texto) {
  try {
    size_t fim = 0;
    double v = std::stod(texto, &fim);
    if (fim != texto.size() || !std::isfinite(v)) throw std::invalid_argument(texto);
    return v;
  } catch (const std::exception&) {
    return falha("valor inválido para " + nome + ": " + texto);
  }
}
}  // namespace

// Value-less flags are matched first. Every other option consumes the next argument, so an unknown
// option last on the line fails as "sem valor". An unknown option in the middle fails on its value
// if that is not a number, and otherwise as "desconhecida".
Resultado<OpcoesSimulador> lerOpcoesSimulador(const std::vector<std::string>& argumentos) {
  OpcoesSimulador o;
  for (size_t i = 0; i < argumentos.size(); ++i) {
    const std::string& a = argumentos[i];
    if (a == "--sem-perfil") { o.semPerfil = true; continue; }
    if (a == "--regular") { o.regular = true; continue; }
    if (a == "--esperar-setup") { o.esperarConfiguracao = true; continue; }
    if (a == "--sem-ritmo-linha") { o.semRitmoLinha = true; continue; }
    if (i + 1 >= argumentos.size()) return falha("opção desconhecida ou sem valor: " + a);
    const std::string& v = argumentos[++i];
    if (a == "--link") { o.link = v; continue; }
    if (a == "--resumo") { o.arquivoResumo = v; continue; }
    if (a == "--quadros") { o.arquivoQuadros = v; continue; }
    // Integer options are truncated toward zero, so "--faixas 3.9" gives 3.
    auto n = numero(a, v);
    if (!n) return std::unexpected(n.error());
    if (a == "--taxa") o.taxa = *n;
    else if (a == "--duracao") o.duracao = *n;
    else if (a == "--permanecer") o.permanecer = *n;
    else if (a == "--faixas") o.faixas = static_cast<int>(*n);
    else if (a == "--semente") o.semente = static_cast<std::uint64_t>(*n);
    else if (a == "--ruido") o.ruido = *n;
    else if (a == "--invalidas") o.invalidas = *n;
    else if (a == "--eventos-por-minuto") o.eventosPorMinuto = *n;
    else if (a == "--status-segundos") o.estadoSegundos = *n;
    else if (a == "--distancia-cm") o.distanciaCm = *n;
    else if (a == "--silenciar-faixa") o.faixaSilenciosa = static_cast<int>(*n);
    else if (a == "--tagarelar-faixa") o.faixaTagarela = static_cast<int>(*n);
    else if (a == "--tagarela-por-segundo") o.tagarelaPorSegundo = *n;
    else return falha("opção desconhecida: " + a);
  }
  // Ranges are checked only after every option is read, so their order on the line does not
  // matter. 0 for the silent or chattering lane means none; the chattering lane is bounded by 8,
  // not by --faixas.
  if (o.faixas < 1 || o.faixas > 8) return falha("--faixas deve estar entre 1 e 8");
  if (o.taxa <= 0) return falha("--taxa deve ser positiva");
  if (o.faixaSilenciosa < 0 || o.faixaSilenciosa > o.faixas) return falha("--silenciar-faixa deve estar entre 1 e --faixas");
  if (o.faixaTagarela < 0 || o.faixaTagarela > 8) return falha("--tagarelar-faixa deve estar entre 1 e 8");
  if (o.tagarelaPorSegundo <= 0) return falha("--tagarela-por-segundo deve ser positiva");
  if (o.duracao < 0 || o.ruido < 0 || o.ruido > 1 || o.invalidas < 0 || o.invalidas > 1 || o.eventosPorMinuto < 0 ||
      o.estadoSegundos < 0 || o.distanciaCm <= 0)
    return falha("valor fora do intervalo permitido");
  return o;
}

// Sums only valid passages; invalid ones are counted apart in invalidas.
long long ResumoSimulacao::passagens() const {
  long long n = 0;
  for (auto& [_, c] : passagensPorFaixa) n += c;
  return n;
}

long long ResumoSimulacao::eventos() const {
  long long n = 0;
  for (auto& [_, c] : eventosPorCodigo) n += c;
  return n;
}

// Integer map keys become strings for the JSON objects. Times are rounded to milliseconds, e.g.
// 12.34567 s becomes 12.346.
Json ResumoSimulacao::json() const {
  Json porFaixa = Json::object();
  for (auto& [f, n] : passagensPorFaixa) porFaixa[std::to_string(f)] = n;
  Json porTipo = Json::object();
  for (auto& [t, n] : passagensPorTipo) porTipo[t] = n;
  Json porCodigo = Json::object();
  for (auto& [c, n] : eventosPorCodigo) porCodigo[std::to_string(c)] = n;
  Json j;
  j["passagens"] = passagens();
  j["passagens_por_faixa"] = porFaixa;
  j["passagens_por_tipo"] = porTipo;
  j["invalidas"] = invalidas;
  j["eventos"] = eventos();
  j["eventos_por_codigo"] = porCodigo;
  j["status"] = estados;
  j["bytes_ruido"] = bytesRuido;
  j["quadros"] = quadros;
  j["bytes"] = bytes;
  j["setup_recebido"] = configuracaoRecebida;
  j["segundos"] = std::round(segundos * 1000.0) / 1000.0;
  j["inicio_unix"] = std::round(inicioUnix * 1000.0) / 1000.0;
  return j;
}

namespace {
using RelogioMono = std::chrono::steady_clock;

// Reads and drops whatever the collector wrote; notes the setup command.
void drenar(int fd, ResumoSimulacao& r, std::string& recebido) {
  // The fd is non-blocking, so read returns -1 once nothing is left and the loop ends. Input
  // accumulates in recebido so that a command split across reads can still match. Once seen,
  // configuracaoRecebida is never cleared.
  char buf[256];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return;
    r.bytesRecebidos += n;
    recebido.append(buf, static_cast<size_t>(n));
    std::string comando(kComandoConfiguracao.begin(), kComandoConfiguracao.end());
    if (recebido.find(comando) != std::string::npos) r.configuracaoRecebida = true;
    // Trimming keeps the buffer bounded; only the last 16 bytes survive for matching a command
    // that straddles later reads.
    if (recebido.size() > 64) recebido.erase(0, recebido.size() - 16);
  }
}

// Waits until `ate` (or `parar`), draining input meanwhile.
void esperar(int fd, RelogioMono::time_point ate, const std::atomic<bool>& parar, ResumoSimulacao& r, std::string& recebido) {
  // Each poll lasts at most 100 ms, so parar is rechecked at least that often.
  for (;;) {
    if (parar.load()) return;
    auto agora = RelogioMono::now();
    if (agora >= ate) return;
    auto falta = std::chrono::duration_cast<std::chrono::microseconds>(ate - agora);
    // Short sleeps keep the pacing tight; poll wakes us when input arrives.
    int ms = static_cast<int>(std::min<long long>(falta.count() / 1000, 100));
    pollfd p{fd, POLLIN, 0};
    // Under 1 ms left the remainder is slept without polling, e.g. 700 µs gives ms = 0 and a 700
    // µs sleep.
    if (ms <= 0) {
      std::this_thread::sleep_for(falta);
      continue;
    }
    if (poll(&p, 1, ms) > 0 && (p.revents & POLLIN)) drenar(fd, r, recebido);
  }
}

// Writes all bytes unless told to stop first; true when every byte went out.
bool escreverTudo(int fd, const std::uint8_t* dados, size_t n, const std::atomic<bool>& parar, RelogioMono::time_point limite,
                  ResumoSimulacao& r, std::string& recebido) {
  // Partial writes advance feito. The loop gives up, leaving the frame partly sent, when parar is
  // set, when limite (the traffic end) is reached, or on any write error other than EAGAIN or
  // EINTR.
  size_t feito = 0;
  while (feito < n) {
    if (parar.load() || RelogioMono::now() >= limite) return false;
    ssize_t w = write(fd, dados + feito, n - feito);
    if (w > 0) {
      feito += static_cast<size_t>(w);
      continue;
    }
    // A zero return also falls through to the wait below. While waiting, any input from the
    // collector is drained.
    if (w < 0 && errno != EAGAIN && errno != EINTR) return false;
    // The line's buffer is full (nobody reading): wait for room.
    pollfd p{fd, POLLOUT | POLLIN, 0};
    if (poll(&p, 1, 100) > 0 && (p.revents & POLLIN)) drenar(fd, r, recebido);
  }
  return true;
}

// Local wall-clock time as fractional hours, e.g. 18:30:00 gives 18.5; it feeds the rate profile
// and the vehicle mix.
double horaLocal() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm.tm_hour + tm.tm_min / 60.0 + tm.tm_sec / 3600.0;
}

// The weights sum to 15, matching the draw 0..14, and the loop walks down them. Draw 4: not < 1,
// so 3 and code 2; not < 2, so 1 and code 3; 1 < 2, so code 3. Codes 4 and 5 are likeliest at 3/15
// each.
std::uint8_t sortearCodigoEvento(ModeloTrafego& m) {
  // Door and loop events are the common ones; resets and alarms are rare.
  static const int pesos[] = {1, 2, 2, 3, 3, 1, 1, 1, 1};
  int sorteio = m.inteiro(0, 14);
  int codigo = 1;
  for (int p : pesos) {
    if (sorteio < p) break;
    sorteio -= p;
    ++codigo;
  }
  return static_cast<std::uint8_t>(codigo);
}

// Breaks exactly one of the three conditions passagemValida tests, each with a one-in-three
// chance: a lane of 9 to 255, a zero travel time, or a zero occupancy time.
LeituraTrafego invalidar(LeituraTrafego p, ModeloTrafego& m) {
  switch (m.inteiro(0, 2)) {
    case 0: p.faixa = static_cast<std::uint8_t>(m.inteiro(9, 255)); break;
    case 1: p.tempoVelocidadeMs = 0; break;
    default: p.tempoOcupacaoMs = 0; break;
  }
  return p;
}
}  // namespace

ResumoSimulacao simular(const OpcoesSimulador& o, int fd, const std::atomic<bool>& parar) {
  ResumoSimulacao r;
  // Each line is flushed as the frame goes out, so a reader that compares
  // what arrived with what was sent never misses the newest frames.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> quadros(
      o.arquivoQuadros.empty() ? nullptr : std::fopen(o.arquivoQuadros.c_str(), "a"), &std::fclose);
  r.faixas = o.faixas;
  // Lanes start at zero so the summary lists lanes that saw no traffic.
  for (int f = 1; f <= o.faixas; ++f) r.passagensPorFaixa[f] = 0;
  std::string recebido;

  // Seed 0 takes the clock; any other seed with the same options repeats the same draws.
  std::uint64_t semente = o.semente ? o.semente : static_cast<std::uint64_t>(RelogioMono::now().time_since_epoch().count());
  ModeloTrafego modelo(semente, o.faixas, o.distanciaCm);

  // Polls in 50 ms slices. inicio is taken afterwards, so the wait for setup does not count toward
  // --duracao.
  if (o.esperarConfiguracao) {
    while (!parar.load() && !r.configuracaoRecebida) esperar(fd, RelogioMono::now() + std::chrono::milliseconds(50), parar, r, recebido);
  }

  auto segundos = [](double s) {
    return std::chrono::duration_cast<RelogioMono::duration>(std::chrono::duration<double>(s));
  };
  const auto inicio = RelogioMono::now();
  r.inicioUnix = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  const auto fim = o.duracao > 0 ? inicio + segundos(o.duracao) : RelogioMono::time_point::max();
  // The rate is recomputed at each scheduling from the current hour, e.g. --taxa 2 with a factor
  // of 0.5 gives 1 passage per second.
  auto taxaAgora = [&] { return o.taxa * (o.semPerfil ? 1.0 : fatorHorario(horaLocal())); };
  auto intervaloPassagem = [&] {
    double taxa = taxaAgora();
    return o.regular ? 1.0 / taxa : modelo.intervaloExponencial(taxa);
  };

  // Passages are always scheduled. Disabled streams sit at time_point::max, so the minimum never
  // picks them and the loop can only end by fim or parar.
  auto proxPassagem = inicio + segundos(intervaloPassagem());
  auto proxEvento = o.eventosPorMinuto > 0 ? inicio + segundos(modelo.intervaloExponencial(o.eventosPorMinuto / 60.0))
                                           : RelogioMono::time_point::max();
  auto proxEstado = o.estadoSegundos > 0 ? inicio + segundos(o.estadoSegundos) : RelogioMono::time_point::max();
  auto proxTagarela = o.faixaTagarela > 0 ? inicio + segundos(1.0 / o.tagarelaPorSegundo) : RelogioMono::time_point::max();
  // The moment the line would finish sending the bytes already written, at kBytesPorSegundoLinha.
  auto linhaLivre = inicio;
  std::uint16_t mensagem = 0;
  RelogioMono::time_point ultimo = inicio;

  while (!parar.load()) {
    auto quando = std::min({proxPassagem, proxEvento, proxEstado, proxTagarela});
    if (quando >= fim) break;
    // Waits for the later of the due time and the free line, unless --sem-ritmo-linha ignores the
    // line.
    esperar(fd, std::max(quando, o.semRitmoLinha ? quando : linhaLivre), parar, r, recebido);
    // The wait can end early on a stop request or past fim; nothing is sent then.
    if (parar.load() || RelogioMono::now() >= fim) break;

    std::vector<std::uint8_t> bytes;
    long long ruido = 0;
    // 1 to 6 noise bytes, redrawing any byte that could be taken for a frame type or the end mark.
    if (o.ruido > 0 && modelo.uniforme() < o.ruido) {
      int n = modelo.inteiro(1, 6);
      while (ruido < n) {
        auto b = static_cast<std::uint8_t>(modelo.inteiro(0, 255));
        if (!byteDeRuido(b)) continue;
        bytes.push_back(b);
        ++ruido;
      }
    }

    enum { kPassagem, kInvalida, kEvento, kEstado } tipo;
    Quadro q{};
    int faixa = 0, codigo = 0;
    std::string nome;
    // Equal due times are served in this chain's order: pulse, passage, event, status. The rest go
    // out on later turns.
    if (quando == proxTagarela) {
      // A chattering loop: the same short pulse over and over.
      tipo = kPassagem;
      faixa = o.faixaTagarela;
      nome = "tagarela";
      // A fixed short reading on the chattering lane, using the shared message counter and counted
      // as a valid passage of type "tagarela".
      q = montarQuadroPassagem(LeituraTrafego{mensagem, static_cast<std::uint8_t>(faixa), 60, 2, 40});
      proxTagarela = quando + segundos(1.0 / o.tagarelaPorSegundo);
    } else if (quando == proxPassagem) {
      Veiculo v = modelo.sortearVeiculo(horaLocal());
      // The vehicle is drawn but nothing is sent. continue skips ++mensagem, so message numbers
      // stay gapless.
      if (v.faixa == o.faixaSilenciosa) {
        // A mute loop: the vehicle passes unseen.
        proxPassagem = quando + segundos(intervaloPassagem());
        continue;
      }
      LeituraTrafego p = modelo.passagemDe(v, mensagem);
      // Invalid passages leave faixa and nome unset; they are counted only in invalidas.
      if (o.invalidas > 0 && modelo.uniforme() < o.invalidas) {
        p = invalidar(p, modelo);
        tipo = kInvalida;
      } else {
        tipo = kPassagem;
        faixa = p.faixa;
        nome = nomeTipo(v.tipo);
      }
      q = montarQuadroPassagem(p);
      proxPassagem = quando + segundos(intervaloPassagem());
    } else if (quando == proxEvento) {
      tipo = kEvento;
      codigo = sortearCodigoEvento(modelo);
      q = montarQuadroEvento(EventoPlaca{mensagem, static_cast<std::uint8_t>(codigo)});
      proxEvento = quando + segundos(modelo.intervaloExponencial(o.eventosPorMinuto / 60.0));
    } else {
      tipo = kEstado;
      q = montarQuadroEstado(mensagem, static_cast<std::uint8_t>(o.faixas),
                             static_cast<std::uint16_t>(modelo.inteiro(118, 138)));
      proxEstado = quando + segundos(o.estadoSegundos);
    }
    // Counts every frame built and wraps from 65535 to 0.
    ++mensagem;
    bytes.insert(bytes.end(), q.begin(), q.end());

    // Noise goes out first; the frame counts only when its last byte went out.
    if (!escreverTudo(fd, bytes.data(), bytes.size(), parar, fim, r, recebido)) break;
    r.bytesRuido += ruido;
    r.bytes += static_cast<long long>(bytes.size());
    // The log line holds only the 10 frame bytes, never the noise before them.
    if (quadros) {
      double agora = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
      std::fprintf(quadros.get(), "%.3f ", agora);
      for (std::uint8_t b : q) std::fprintf(quadros.get(), "%02X", b);
      std::fputc('\n', quadros.get());
      std::fflush(quadros.get());
    }
    ++r.quadros;
    switch (tipo) {
      case kPassagem:
        ++r.passagensPorFaixa[faixa];
        ++r.passagensPorTipo[nome];
        break;
      case kInvalida: ++r.invalidas; break;
      case kEvento: ++r.eventosPorCodigo[codigo]; break;
      case kEstado: ++r.estados; break;
    }
    ultimo = RelogioMono::now();
    // A 10-byte frame without noise advances the line by 10/3840 s ≈ 2.6 ms, so at most 384 frames
    // per second; noise bytes lengthen it.
    auto base = std::max(quando, linhaLivre);
    linhaLivre = base + segundos(static_cast<double>(bytes.size()) / kBytesPorSegundoLinha);
  }
  // Measured to the last frame fully written, not to the loop's exit; 0 when none went out.
  r.segundos = std::chrono::duration<double>(ultimo - inicio).count();
  return r;
}

// Drains input into a throwaway summary until the time passes or parar is set; a negative time
// waits for parar only.
void manterLinha(int fd, double segundos, const std::atomic<bool>& parar) {
  ResumoSimulacao descartado;
  std::string recebido;
  auto ate = segundos < 0 ? RelogioMono::time_point::max()
                          : RelogioMono::now() + std::chrono::duration_cast<RelogioMono::duration>(std::chrono::duration<double>(segundos));
  esperar(fd, ate, parar, descartado, recebido);
}

// Raw mode at 38400 baud. CLOCAL ignores modem control lines and CREAD enables the receiver. The
// master is made non-blocking for drenar's read loop and escreverTudo's EAGAIN path; caminho is
// the slave device the collector opens.
Resultado<Pty> abrirPty() {
  Pty p;
  termios t{};
  cfmakeraw(&t);
  t.c_cflag |= CLOCAL | CREAD;
  cfsetispeed(&t, B38400);
  cfsetospeed(&t, B38400);
  char nome[256] = {};
  if (openpty(&p.mestre, &p.escravo, nome, &t, nullptr) != 0) return falha(std::string("openpty: ") + std::strerror(errno), TipoErro::sistema, errno);
  p.caminho = nome;
  int flags = fcntl(p.mestre, F_GETFL);
  fcntl(p.mestre, F_SETFL, flags | O_NONBLOCK);
  return p;
}

}  // namespace estacao
