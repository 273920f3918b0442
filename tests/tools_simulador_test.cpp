// The base-board simulator: its frames, its traffic model and the program
// on a real pseudo-terminal, read the way the collector reads the line.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>

#include <fmt/format.h>

#include "common/json_texto.h"
#include "tests/apoio/processo.h"
#include "protocolo/comando_configuracao.h"
#include "protocolo/validade.h"
#include "tools/ruido.h"
#include "tools/simulador.h"
#include "tools/trafego.h"

using namespace estacao;

namespace {

// Every one of the 256 byte values goes through byteDeRuido. The four frame markers ('?', '!' and
// '$' open a frame, '@' closes it) must be refused, and the count of 252 proves that every other
// value is accepted. So injected noise can never start or end a frame.
TEST(QuadrosSimulador, RuidoNuncaIniciaNemFechaQuadro) {
  int aceitos = 0;
  for (int b = 0; b < 256; ++b) {
    bool ruido = byteDeRuido(static_cast<std::uint8_t>(b));
    if (b == '?' || b == '!' || b == '$' || b == '@') {
      EXPECT_FALSE(ruido) << b;
    }
    aceitos += ruido;
  }
  EXPECT_EQ(aceitos, 252);
}

// The hourly factor is sampled every quarter hour and must stay in (0, 1]. It must be low at 3:00,
// high at the 7:30 and 18:00 peaks, and midday must exceed three times the small hours.
TEST(ModeloTrafego, VolumeDoDiaTemPicosEMadrugadaBaixa) {
  EXPECT_LT(fatorHorario(3.0), 0.15);
  EXPECT_GT(fatorHorario(7.5), 0.8);
  EXPECT_GT(fatorHorario(18.0), 0.8);
  EXPECT_GT(fatorHorario(13.0), fatorHorario(3.0) * 3);
  for (double h = 0; h < 24; h += 0.25) {
    EXPECT_GT(fatorHorario(h), 0.0) << h;
    EXPECT_LE(fatorHorario(h), 1.0) << h;
  }
}

// Speed and length as the sampler derives them from the frame fields.
struct Medida {
  double kmh, cm;
};
// Speed is the sensor distance in metres over the speed time in seconds, and length is that speed
// times the occupancy time. Example: 300 cm and 100 ms give 3 / 0.1 = 30 m/s, which is 108 km/h;
// with 150 ms of occupancy, 100 × 30 × 0.15 = 450 cm.
Medida medir(const LeituraTrafego& p, double distanciaCm) {
  double v = (distanciaCm / 100.0) / (p.tempoVelocidadeMs / 1000.0);
  return {3.6 * v, 100.0 * v * (p.tempoOcupacaoMs / 1000.0)};
}

TEST(ModeloTrafego, VeiculosPlausiveisEMisturaMudaANoite) {
  const double distancia = 300;
  // The same distance is passed to the model and to medir, so the derived speed and length can be
  // compared with the drawn vehicle. The assertions on faixa require lanes 1 to 6 here.
  ModeloTrafego m(42, 6, distancia);
  std::map<TipoVeiculo, int> dia, noite;
  std::map<int, int> pesadosPorFaixa;
  const int n = 20000;
  for (int i = 0; i < n; ++i) {
    Veiculo v = m.sortearVeiculo(13.0);
    ++dia[v.tipo];
    ASSERT_GE(v.faixa, 1);
    ASSERT_LE(v.faixa, 6);
    if (v.tipo == TipoVeiculo::Carreta || v.tipo == TipoVeiculo::Caminhao) ++pesadosPorFaixa[v.faixa];
    LeituraTrafego p = m.passagemDe(v, static_cast<std::uint16_t>(i));
    ASSERT_TRUE(passagemValida(p));
    Medida med = medir(p, distancia);
    // Rounding to whole milliseconds keeps the derived values close.
    EXPECT_NEAR(med.kmh, v.velocidadeKmh, v.velocidadeKmh * 0.02 + 0.5);
    EXPECT_NEAR(med.cm, v.comprimentoCm, v.comprimentoCm * 0.02 + 2);
    // The length bands per type meet at 250, 550, 750 and 1400 cm. Motorcycles must have 2 axles
    // and semitrailers at least 5.
    switch (v.tipo) {
      case TipoVeiculo::Moto: EXPECT_LT(v.comprimentoCm, 250); EXPECT_EQ(v.eixos, 2); break;
      case TipoVeiculo::Carro: EXPECT_GT(v.comprimentoCm, 250); EXPECT_LT(v.comprimentoCm, 550); break;
      case TipoVeiculo::Utilitario: EXPECT_GT(v.comprimentoCm, 550); EXPECT_LT(v.comprimentoCm, 750); break;
      case TipoVeiculo::Caminhao: EXPECT_GT(v.comprimentoCm, 750); EXPECT_LT(v.comprimentoCm, 1400); break;
      case TipoVeiculo::Carreta: EXPECT_GT(v.comprimentoCm, 1400); EXPECT_GE(v.eixos, 5); break;
    }
    EXPECT_GE(v.velocidadeKmh, 5);
    EXPECT_LE(v.velocidadeKmh, 190);
  }
  // The night draws at 2:00 continue the same model after the 20000 day draws, with the same count
  // so the shares compare directly.
  for (int i = 0; i < n; ++i) ++noite[m.sortearVeiculo(2.0).tipo];
  // Cars dominate by day; heavy vehicles are a much larger share at night.
  EXPECT_GT(dia[TipoVeiculo::Carro], n / 2);
  int pesadosDia = dia[TipoVeiculo::Caminhao] + dia[TipoVeiculo::Carreta];
  int pesadosNoite = noite[TipoVeiculo::Caminhao] + noite[TipoVeiculo::Carreta];
  EXPECT_GT(pesadosNoite, pesadosDia * 2);
  EXPECT_GT(dia[TipoVeiculo::Moto], n / 20);
  // Heavy vehicles keep right.
  EXPECT_GT(pesadosPorFaixa[1], pesadosPorFaixa[2]);
  EXPECT_GT(pesadosPorFaixa[2], pesadosPorFaixa[4]);
}

TEST(ModeloTrafego, MesmaSementeMesmoTrafego) {
  // a and b share their first argument and must draw identical vehicles. c differs only there, and
  // at least one of its 100 speeds must differ from a's.
  ModeloTrafego a(7, 4, 400), b(7, 4, 400), c(8, 4, 400);
  bool diferente = false;
  for (int i = 0; i < 100; ++i) {
    Veiculo va = a.sortearVeiculo(10), vb = b.sortearVeiculo(10), vc = c.sortearVeiculo(10);
    EXPECT_EQ(va.velocidadeKmh, vb.velocidadeKmh);
    EXPECT_EQ(va.faixa, vb.faixa);
    diferente = diferente || va.velocidadeKmh != vc.velocidadeKmh;
  }
  EXPECT_TRUE(diferente);
}

TEST(OpcoesSimulador, LeValoresERecusaOsInvalidos) {
  // Both flags without a value must set their boolean, and --esperar-setup lands in
  // esperarConfiguracao.
  auto o = lerOpcoesSimulador({"--taxa", "384", "--sem-perfil", "--faixas", "8", "--duracao", "60", "--link", "/tmp/x",
                               "--sem-ritmo-linha", "--esperar-setup", "--ruido", "0"});
  ASSERT_TRUE(o) << o.error().texto;
  EXPECT_EQ(o->taxa, 384);
  EXPECT_TRUE(o->semPerfil);
  EXPECT_EQ(o->faixas, 8);
  EXPECT_EQ(o->duracao, 60);
  EXPECT_EQ(o->link, "/tmp/x");
  EXPECT_TRUE(o->semRitmoLinha);
  EXPECT_TRUE(o->esperarConfiguracao);
  EXPECT_EQ(o->ruido, 0);
  // Each set must be refused on its own: lanes outside 1 to 8, a zero or non-numeric rate, a noise
  // value of 2, an unknown option, and an option missing its value.
  for (auto ruim : std::vector<std::vector<std::string>>{
           {"--faixas", "9"}, {"--faixas", "0"}, {"--taxa", "0"}, {"--taxa", "abc"}, {"--ruido", "2"}, {"--nada"}, {"--taxa"}}) {
    EXPECT_FALSE(lerOpcoesSimulador(ruim)) << ruim[0];
  }
}

// What the collector would make of the line: its scanner rules applied to
// every byte read.
struct Leitura {
  std::map<int, long long> passagensPorFaixa;
  long long invalidas = 0, status = 0, descartados = 0;
  std::map<int, long long> eventosPorCodigo;
  std::vector<int> mensagens;
  std::vector<std::string> quadrosHex;  // every whole frame, in order
};

// A 10-byte window is a frame when its first byte is '?', '!' or '$' and its last is '@'.
// Otherwise exactly one byte is counted as discarded and the window slides by one. Example: "x"
// followed by a whole frame yields one discarded byte, then the frame.
Leitura escanear(const std::string& b) {
  Leitura l;
  size_t i = 0;
  // i never passes the buffer's size, so the subtraction cannot wrap. A tail shorter than 10 bytes
  // is left unscanned and is counted neither as a frame nor as discarded.
  while (b.size() - i >= 10) {
    auto u = [&](size_t k) { return static_cast<unsigned char>(b[i + k]); };
    if ((u(0) == '?' || u(0) == '!' || u(0) == '$') && u(9) == '@') {
      // Bytes 1 and 2 form the big-endian message number, and every frame kind carries one.
      l.mensagens.push_back(u(1) << 8 | u(2));
      std::string hex;
      for (size_t k = 0; k < 10; ++k) hex += fmt::format("{:02X}", u(k));
      l.quadrosHex.push_back(hex);
      if (u(0) == '?') {
        // Only traffic frames are checked with passagemValida, the same rule the model's passages
        // must pass. Invalid ones are counted apart and never reach a lane.
        LeituraTrafego p{static_cast<std::uint16_t>(u(1) << 8 | u(2)), u(3), static_cast<std::uint16_t>(u(4) << 8 | u(5)), u(6),
                   static_cast<std::uint16_t>(u(7) << 8 | u(8))};
        if (passagemValida(p)) ++l.passagensPorFaixa[p.faixa];
        else ++l.invalidas;
      } else if (u(0) == '!') {
        // In an event frame, byte 3 is the event code.
        ++l.eventosPorCodigo[u(3)];
      } else {
        ++l.status;
      }
      i += 10;
    } else {
      ++l.descartados;
      ++i;
    }
  }
  return l;
}

// Polls standard output until a whole "DISPOSITIVO " line appears and returns the rest of that
// line after the 12-character prefix. If the wait ends first, dev stays empty, which callers
// assert against. When the prefix is absent, find from npos also yields npos, so the check covers
// both cases.
std::string dispositivo(ProcessoTeste& sim) {
  std::string dev;
  esperarAte([&] {
    std::string s = sim.saidaPadrao();
    auto p = s.find("DISPOSITIVO ");
    auto f = s.find('\n', p);
    if (p == std::string::npos || f == std::string::npos) return false;
    dev = s.substr(p + 12, f - p - 12);
    return true;
  });
  return dev;
}

// Works like dispositivo for the 7-character "RESUMO " prefix, waiting up to 60 s. If no summary
// shows up, j stays null, which is why callers assert is_object.
Json resumoImpresso(ProcessoTeste& sim) {
  Json j;
  esperarAte(
      [&] {
        std::string s = sim.saidaPadrao();
        auto p = s.find("RESUMO ");
        auto f = s.find('\n', p);
        if (p == std::string::npos || f == std::string::npos) return false;
        j = Json::parse(s.substr(p + 7, f - p - 7));
        return true;
      },
      std::chrono::seconds(60));
  return j;
}

// O_NOCTTY keeps the pseudo-terminal from becoming the test's controlling terminal. cfmakeraw
// turns off echo, line editing and byte translation, so binary frames arrive unchanged. A negative
// descriptor is returned as is.
int abrirComoColetor(const std::string& dev) {
  int fd = open(dev.c_str(), O_RDWR | O_NOCTTY);
  if (fd < 0) return fd;
  termios t{};
  tcgetattr(fd, &t);
  cfmakeraw(&t);
  tcsetattr(fd, TCSANOW, &t);
  return fd;
}

// Reads the line until the simulator has printed its summary and the line is quiet.
std::string lerLinha(int fd, ProcessoTeste& sim) {
  std::string bytes;
  bool fim = false;
  esperarAte(
      [&] {
        char buf[4096];
        pollfd p{fd, POLLIN, 0};
        // Drains everything that is ready, waiting up to 50 ms per poll, so bytes do not pile up
        // in the pseudo-terminal.
        while (poll(&p, 1, 50) > 0 && (p.revents & POLLIN)) {
          ssize_t n = read(fd, buf, sizeof buf);
          if (n <= 0) break;
          bytes.append(buf, static_cast<size_t>(n));
        }
        // fim is tested before it is updated. This way one more drain always follows the summary,
        // collecting the frames written just before it was printed.
        if (fim) return true;
        fim = sim.saidaPadrao().find("RESUMO ") != std::string::npos;
        return false;
      },
      std::chrono::seconds(60));
  return bytes;
}

TEST(ProgramaSimulador, CadaQuadroContadoChegaPelaLinha) {
  DiretorioTemporario dir;
  auto link = dir.caminho() / "ttyS1";
  ProcessoTeste sim(caminhoPrograma("simulador-placa"),
                    {"--taxa", "150", "--sem-perfil", "--duracao", "3", "--permanecer", "30", "--faixas", "8", "--semente",
                     "11", "--ruido", "0.2", "--invalidas", "0.1", "--eventos-por-minuto", "200", "--status-segundos", "0.5",
                     "--esperar-setup", "--link", link.string(), "--resumo", (dir.caminho() / "resumo.json").string(),
                     "--quadros", (dir.caminho() / "quadros.txt").string()},
                    dir.caminho(), {});
  std::string dev = dispositivo(sim);
  ASSERT_FALSE(dev.empty()) << sim.saidaErro();
  ASSERT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(std::filesystem::read_symlink(link).string(), dev);

  int fd = abrirComoColetor(link.string());
  ASSERT_GE(fd, 0);
  // Nothing is sent before the collector's setup command.
  pollfd p{fd, POLLIN, 0};
  // With --esperar-setup the line stays silent for 300 ms until the 7-byte setup command is
  // written.
  EXPECT_EQ(poll(&p, 1, 300), 0);
  ASSERT_EQ(write(fd, kComandoConfiguracao.data(), kComandoConfiguracao.size()), 7);

  std::string bytes = lerLinha(fd, sim);
  close(fd);
  Json r = resumoImpresso(sim);
  ASSERT_TRUE(r.is_object());
  EXPECT_TRUE(r["setup_recebido"].get<bool>());
  // The summary written with --resumo must equal the printed one.
  EXPECT_EQ(Json::parse(lerArquivo(dir.caminho() / "resumo.json")), r);

  Leitura l = escanear(bytes);
  // From here on, the scanner's own count of each kind must match the simulator's summary exactly,
  // and each kind must have occurred at least once.
  EXPECT_EQ(static_cast<long long>(bytes.size()), r["bytes"].get<long long>());
  long long total = 0;
  for (int f = 1; f <= 8; ++f) {
    long long n = r["passagens_por_faixa"][std::to_string(f)].get<long long>();
    EXPECT_EQ(l.passagensPorFaixa[f], n) << "faixa " << f;
    total += n;
  }
  // No traffic frame may decode to lane 0.
  EXPECT_EQ(l.passagensPorFaixa.count(0), 0u);
  EXPECT_EQ(total, r["passagens"].get<long long>());
  EXPECT_GT(total, 100);
  EXPECT_EQ(l.invalidas, r["invalidas"].get<long long>());
  EXPECT_GT(l.invalidas, 0);
  EXPECT_EQ(l.status, r["status"].get<long long>());
  EXPECT_GT(l.status, 0);
  // Noise is dropped byte by byte and never costs a frame.
  EXPECT_EQ(l.descartados, r["bytes_ruido"].get<long long>());
  EXPECT_GT(l.descartados, 0);
  long long eventos = 0;
  // Event codes stay within 1 to 9, and each agrees with the summary's per-code count.
  for (auto& [codigo, n] : l.eventosPorCodigo) {
    EXPECT_GE(codigo, 1);
    EXPECT_LE(codigo, 9);
    EXPECT_EQ(r["eventos_por_codigo"][std::to_string(codigo)].get<long long>(), n);
    eventos += n;
  }
  EXPECT_EQ(eventos, r["eventos"].get<long long>());
  EXPECT_GT(eventos, 0);
  // One message number per frame, counting up.
  for (size_t i = 0; i < l.mensagens.size(); ++i) ASSERT_EQ(l.mensagens[i], static_cast<int>(i));
  // The frame list holds every frame of the line, in order, each stamped
  // within the traffic's time.
  std::istringstream linhas(lerArquivo(dir.caminho() / "quadros.txt"));
  std::vector<std::string> listados;
  double inicio = r["inicio_unix"].get<double>(), anterior = 0;
  // Each line is "<unix time> <frame hex>". Times may not go backwards, must lie within the run
  // with half a second of slack, and the hex list must equal the scanner's frames one for one.
  for (std::string linha; std::getline(linhas, linha);) {
    double quando = 0;
    char hex[32] = {};
    ASSERT_EQ(std::sscanf(linha.c_str(), "%lf %31s", &quando, hex), 2) << linha;
    EXPECT_GE(quando, inicio - 0.5);
    EXPECT_LE(quando, inicio + r["segundos"].get<double>() + 0.5);
    EXPECT_GE(quando, anterior);
    anterior = quando;
    listados.push_back(hex);
  }
  EXPECT_EQ(listados, l.quadrosHex);
  EXPECT_EQ(static_cast<long long>(listados.size()), r["quadros"].get<long long>());

  // Never faster than the serial line can carry.
  double segundos = r["segundos"].get<double>();
  // The rate uses 384 and --sem-ritmo-linha is absent, so output is paced by the line. Only a
  // small fixed slack beyond the line's rate is allowed.
  EXPECT_LE(r["bytes"].get<double>(), kBytesPorSegundoLinha * segundos + 16 + 10);

  // Stops on SIGTERM while lingering; the link goes with it.
  kill(sim.pid(), SIGTERM);
  // Exit status 0 after SIGTERM. symlink_status is used so that a dangling link would still be
  // seen as existing.
  EXPECT_EQ(sim.esperarFim(), 0);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
}

// A run without --duracao is stopped by SIGINT with status 0 and still prints a summary, with one
// lane entry for each of the 2 lanes.
TEST(ProgramaSimulador, ParaComSinalEImprimeOResumo) {
  DiretorioTemporario dir;
  ProcessoTeste sim(caminhoPrograma("simulador-placa"), {"--taxa", "20", "--faixas", "2"}, dir.caminho(), {});
  ASSERT_FALSE(dispositivo(sim).empty());
  kill(sim.pid(), SIGINT);
  EXPECT_EQ(sim.esperarFim(), 0);
  Json r = resumoImpresso(sim);
  ASSERT_TRUE(r.is_object());
  EXPECT_EQ(r["passagens_por_faixa"].size(), 2u);
}

// Twelve lanes is out of range: exit status 2, usage on standard error, and no device line is
// printed.
TEST(ProgramaSimulador, OpcaoInvalidaTerminaComUso) {
  DiretorioTemporario dir;
  ProcessoTeste sim(caminhoPrograma("simulador-placa"), {"--faixas", "12"}, dir.caminho(), {});
  EXPECT_EQ(sim.esperarFim(), 2);
  EXPECT_NE(sim.saidaErro().find("uso: simulador-placa"), std::string::npos);
  EXPECT_EQ(sim.saidaPadrao().find("DISPOSITIVO"), std::string::npos);
}

}  // namespace
