// The samples page's exports for a spreadsheet set to Brazilian Portuguese,
// through the site's route table in this process against a real database and
// real sample files: the text as written (byte-order mark, ";", decimal
// comma, DD/MM/AAAA dates, class names and units in the headers, rows of
// zeros for a lane that counted nothing), and the files as LibreOffice Calc
// reads them (converted to .xlsx by soffice with the pt-BR locale, the
// cells' kinds read back from the workbook's XML by tests/apoio/celulas_xlsx.py).
// Both end with the lane's quality in the row's sampling window, from the
// lane-health events the collector records.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <set>

#include "tests/web_exportacao_apoio.h"
#include "tests/web_site_local.h"
#include "web/trafego/planilha.h"

using namespace estacao;

namespace {

namespace fs = std::filesystem;
using Tabela = TabelaExportada;

// The spreadsheet export's text past its byte-order mark (";" between
// fields); nullopt when malformed.
std::optional<Tabela> lerPlanilha(const std::string& s) { return lerTabelaExportada(s, ';'); }

// Lanes 5 and 2 counted; lane 3 (active) counted nothing in the window.
const char* kAmostra = R"({
  "id": 5,
  "data_amostra": "2024-05-17T10:00:00-03:00",
  "tempo_amostra": 15,
  "registros": [
    {"id_faixa": 5, "categorias": [1,0,0,0,0,0,0,0,0,0], "velocidades": [0,0,1,0,0,0,0,0,0,0],
     "velocidade_media": 72, "comprimento_medio": 540, "gap_medio": 0, "ocupacao_media": 0},
    {"id_faixa": 2, "categorias": [20,11,0,0,0,0,0,0,0,3], "velocidades": [1,0,1,0,1,0,31,0,0,0],
     "velocidade_media": 69, "comprimento_medio": 580, "gap_medio": 2, "ocupacao_media": 0}
  ]
})";

// Categories as a station has them; lanes 1 to 3 active, 4 inactive.
void prepararEstacao(BancoTeste& b) {
  b.sql("DELETE FROM categorias_veiculo;"
        "INSERT INTO categorias_veiculo (id, descricao, comprimento_min_cm, comprimento_max_cm) VALUES "
        "(11, 'Curto; leve', 0, 600), (12, 'Médio \"M\"', 600, 1200), (13, '', 1200, 2000);"
        "INSERT INTO faixas_configuracao (numero_faixa, esta_ativa, distancia_laco_cm) VALUES "
        "(1, 1, 300), (2, 1, 400), (3, 1, 400), (4, 0, 400)");
}

void janelas(SiteLocal& site) {
  fs::path raiz = site.ctx->config.caminhos.amostras;
  escrever(raiz / "2024-05-17/1000-1015.json", kAmostra);
  escrever(raiz / "2024-05-17/1030-1045.json", "{ não é JSON");
  site.banco.sql("INSERT INTO amostras_geradas (nome_arquivo, data_hora_janela, enviado_servidor) VALUES "
                 "('2024-05-17/1000-1015.json', '2024-05-17 10:00:00', 0),"
                 "('vazio', '2024-05-17 10:15:00', 1),"
                 "('2024-05-17/1030-1045.json', '2024-05-17 10:30:00', 0),"
                 "('2024-05-17/1045-1100.json', '2024-05-17 10:45:00', 0)");
  // Lane 2 chattering from 10:09 (confirmed at 10:10) to 10:20: its rows of
  // the 10:00 and 10:15 ("vazio") windows. Lane 3 silent from 10:05 to
  // 10:07: its row of zeros at 10:00 only.
  eventoSaude(site.banco, 215, "2024-05-17 10:10:00");
  eventoSaude(site.banco, 217, "2024-05-17 10:20:00");
  eventoSaude(site.banco, 224, "2024-05-17 10:05:00");
  eventoSaude(site.banco, 226, "2024-05-17 10:07:00");
}

void passagens(SiteLocal& site) {
  passagem(site.banco, 1, 150, 270, "2024-05-17 08:00:00");   // 300 cm: 72 km/h, 540 cm
  passagem(site.banco, 1, 130, 300, "2024-05-17 08:30:05");   // 83.08 km/h, 692.3 cm
  passagem(site.banco, 2, 360, 1500, "2024-05-17 09:00:00");  // 40 km/h, 1666.7 cm: no name
  passagem(site.banco, 2, 100, 2000, "2024-05-17 09:10:00");  // 144 km/h, 8000 cm: none
  passagem(site.banco, 3, 0, 300, "2024-05-17 09:15:59");     // no travel time: not measured
  // Lane 1 chattering from 08:34 to 08:40: the 08:30 window's passage only.
  eventoSaude(site.banco, 203, "2024-05-17 08:35:00");
  eventoSaude(site.banco, 205, "2024-05-17 08:40:00");
}

const std::string kBOM = "\xEF\xBB\xBF";

}  // namespace

TEST(Planilha, CamposNumerosEDatas) {
  struct Caso {
    std::string campo, escrito;
  } textos[] = {
      {"simples", "simples"},          {"Curto; leve", "\"Curto; leve\""},
      {"aspas \"x\"", "\"aspas \"\"x\"\"\""}, {"a\r\nb", "\"a\r\nb\""},
      {"com, vírgula", "com, vírgula"}, {"=SOMA(A1)", "'=SOMA(A1)"},
      {"-1", "'-1"},                    {"@x;y", "\"'@x;y\""},
  };
  for (const auto& c : textos) {
    std::string s;
    acrescentarTextoPlanilha(s, c.campo);
    EXPECT_EQ(s, c.escrito) << c.campo;
  }
  struct Decimal {
    double v;
    int casas;
    std::string escrito;
  } decimais[] = {{72.0, 2, "72,00"}, {83.0769, 2, "83,08"}, {-1.5, 1, "-1,5"}, {692.3077, 1, "692,3"}, {0, 1, "0,0"}};
  for (const auto& d : decimais) {
    std::string s;
    acrescentarDecimalPlanilha(s, d.v, d.casas);
    EXPECT_EQ(s, d.escrito);
  }
  struct Data {
    std::string entrada, escrito;
  } datas[] = {{"2024-05-17 08:30:05", "17/05/2024 08:30:05"},
               {"2024-12-31 23:59:59", "31/12/2024 23:59:59"},
               {"2024-05-17", "2024-05-17"}};
  for (const auto& d : datas) {
    std::string s;
    acrescentarDataHoraPlanilha(s, d.entrada);
    EXPECT_EQ(s, d.escrito);
  }
}

// A cell per category in matching order; the last cell also holds the
// vehicles no category matched, and says so however many categories exist.
TEST(Planilha, CabecalhosDasCelulasDeCategoria) {
  std::vector<NomeCategoria> tres{{1, "Moto", 0, 250}, {2, "Carro", 250, 550}, {3, "", 550, 750}};
  auto c = cabecalhosCelulas(tres);
  EXPECT_EQ(c[0], "Moto, 0 a 250 cm (veículos)");
  EXPECT_EQ(c[2], "Categoria 3, 550 a 750 cm (veículos)");
  EXPECT_EQ(c[3], "Célula 4 sem categoria cadastrada (veículos)");
  EXPECT_EQ(c[9], "Sem categoria (veículos)");
  std::vector<NomeCategoria> doze;
  for (int i = 1; i <= 12; ++i) doze.push_back({i, "C" + std::to_string(i), i * 100, i * 100 + 100});
  auto d = cabecalhosCelulas(doze);
  EXPECT_EQ(d[8], "C9, 900 a 1000 cm (veículos)");
  EXPECT_EQ(d[9], "C10, 1000 a 1100 cm, demais categorias ou sem categoria (veículos)");
  doze.resize(10);
  EXPECT_EQ(cabecalhosCelulas(doze)[9], "C10, 1000 a 1100 cm ou sem categoria (veículos)");
}

TEST(Planilha, PassagensComoPlanilhaPtBR) {
  SiteLocal site;
  ASSERT_TRUE(site.pronto());
  prepararEstacao(site.banco);
  passagens(site);
  auto r = site.get("/api/passagens/planilha?inicio=2024-05-17T08:00&fim=2024-05-17T09:15");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  EXPECT_EQ(r->get_header_value("Content-Type"), "text/csv; charset=utf-8");
  EXPECT_EQ(r->get_header_value("Content-Disposition"),
            "attachment; filename=\"passagens_20240517-0800_20240517-0915_planilha.csv\"");
  EXPECT_EQ(r->get_header_value("X-Total-Linhas"), "5");
  ASSERT_EQ(r->body.substr(0, 3), kBOM);
  auto t = lerPlanilha(r->body.substr(3));
  ASSERT_TRUE(t) << r->body;
  ASSERT_EQ(t->size(), 6u) << r->body;
  EXPECT_EQ((*t)[0], (std::vector<std::string>{"Id", "Data e hora", "Faixa", "Velocidade (km/h)", "Comprimento (cm)",
                                               "Categoria", "Faixa de velocidade", "Eixos", "Tempo entre laços (ms)",
                                               "Tempo de ocupação (ms)", "Qualidade (falha do laço na janela)"}));
  auto sem = [](std::vector<std::string> l) { l.erase(l.begin()); return l; };
  EXPECT_EQ(sem((*t)[1]), (std::vector<std::string>{"17/05/2024 08:00:00", "1", "72,00", "540,0", "Curto; leve",
                                                    "60 a 80 km/h", "3", "150", "270", "ok"}));
  EXPECT_EQ(sem((*t)[2]), (std::vector<std::string>{"17/05/2024 08:30:05", "1", "83,08", "692,3", "Médio \"M\"",
                                                    "80 a 100 km/h", "3", "130", "300", "tagarela"}));
  EXPECT_EQ(sem((*t)[3]), (std::vector<std::string>{"17/05/2024 09:00:00", "2", "40,00", "1666,7", "Categoria 13",
                                                    "40 a 60 km/h", "3", "360", "1500", "ok"}));
  EXPECT_EQ(sem((*t)[4]), (std::vector<std::string>{"17/05/2024 09:10:00", "2", "144,00", "8000,0", "sem categoria",
                                                    "140 km/h ou mais", "3", "100", "2000", "ok"}));
  EXPECT_EQ(sem((*t)[5]), (std::vector<std::string>{"17/05/2024 09:15:59", "3", "", "", "", "", "3", "0", "300", "ok"}));

  // The standard CSV of the same period keeps its columns, with the lane's
  // quality appended: the same as the spreadsheet's.
  auto padrao = site.get("/api/passagens/csv?inicio=2024-05-17T08:00&fim=2024-05-17T09:15");
  ASSERT_TRUE(padrao);
  EXPECT_EQ(padrao->body.substr(0, 15), "id,data_hora_re");
  EXPECT_NE(padrao->body.find(",2024-05-17 08:30:05,1,83.08,692.3,12,1,80 a 100,3,130,300,tagarela\r\n"),
            std::string::npos)
      << padrao->body;
}

// Every active lane has a row in every window: a row of zeros when its file
// lacks it, and in a window without passages ("vazio"); an inactive lane has
// none; a window whose file cannot be read is one row saying so.
TEST(Planilha, AmostrasComFaixaSilenciosaEmZeros) {
  SiteLocal site;
  ASSERT_TRUE(site.pronto());
  prepararEstacao(site.banco);
  janelas(site);
  auto r = site.get("/api/amostras/planilha?inicio=2024-05-17T10:00&fim=2024-05-17T10:45");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  EXPECT_EQ(r->get_header_value("Content-Disposition"),
            "attachment; filename=\"amostras_20240517-1000_20240517-1045_planilha.csv\"");
  ASSERT_EQ(r->body.substr(0, 3), kBOM);
  auto t = lerPlanilha(r->body.substr(3));
  ASSERT_TRUE(t) << r->body;
  const auto& cab = (*t)[0];
  ASSERT_EQ(cab.size(), 26u);
  EXPECT_EQ(cab[0], "Início da janela");
  EXPECT_EQ(cab[3], "Veículos (total)");
  EXPECT_EQ(cab[4], "Curto; leve, 0 a 600 cm (veículos)");
  EXPECT_EQ(cab[6], "Categoria 13, 1200 a 2000 cm (veículos)");
  EXPECT_EQ(cab[13], "Sem categoria (veículos)");
  EXPECT_EQ(cab[14], "Velocidade abaixo de 40 km/h (veículos)");
  EXPECT_EQ(cab[20], "Velocidade 140 km/h ou mais (veículos)");
  EXPECT_EQ(cab[21], "Velocidade média (km/h)");
  EXPECT_EQ(cab[22], "Comprimento médio (cm)");
  EXPECT_EQ(cab[23], "Fluxo (veículos por minuto, parte inteira; gap_medio)");
  EXPECT_EQ(cab[24], "Situação");
  EXPECT_EQ(cab[25], "Qualidade (falha do laço na janela)");
  for (const auto& l : *t) EXPECT_EQ(l.size(), 26u);

  // 10:00: lanes 1 (zeros), 2, 3 (zeros), 5 (in the file though not configured).
  // 10:15 ("vazio"): lanes 1, 2, 3 in zeros. 10:30: unreadable. 10:45: missing file.
  ASSERT_EQ(t->size(), 1u + 4 + 3 + 1 + 1) << r->body;
  std::vector<std::string> zeros(18, "0");  // the total, the ten cells, the seven bands
  auto linhaZeros = [&](const std::string& janela, const std::string& nome, const std::string& faixa,
                        const std::string& qualidade) {
    std::vector<std::string> l{janela, nome, faixa};
    l.insert(l.end(), zeros.begin(), zeros.end());
    l.insert(l.end(), {"", "", "0", "sem passagens na janela", qualidade});
    return l;
  };
  EXPECT_EQ((*t)[1], linhaZeros("17/05/2024 10:00:00", "2024-05-17/1000-1015.json", "1", "ok"));
  EXPECT_EQ((*t)[2], (std::vector<std::string>{"17/05/2024 10:00:00", "2024-05-17/1000-1015.json", "2", "34",
                                               "20", "11", "0", "0", "0", "0", "0", "0", "0", "3",
                                               "1", "0", "1", "0", "1", "0", "31", "69", "580", "2", "", "tagarela"}));
  EXPECT_EQ((*t)[3], linhaZeros("17/05/2024 10:00:00", "2024-05-17/1000-1015.json", "3", "sem passagens"));
  EXPECT_EQ((*t)[4][2], "5");
  EXPECT_EQ((*t)[4][3], "1");
  EXPECT_EQ((*t)[4][25], "ok");
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ((*t)[5 + i], linhaZeros("17/05/2024 10:15:00", "vazio", std::to_string(i + 1), i == 1 ? "tagarela" : "ok"));
  }
  EXPECT_EQ((*t)[8][0], "17/05/2024 10:30:00");
  EXPECT_EQ((*t)[8][2], "");
  EXPECT_EQ((*t)[8][24], "amostra ilegível");
  EXPECT_EQ((*t)[9][24], "arquivo ausente");
  EXPECT_EQ((*t)[8][25], "");  // no lane, no quality
  EXPECT_EQ((*t)[9][25], "");

  // The standard CSV says the same of the window it can read.
  auto padrao = site.get("/api/amostras/csv?inicio=2024-05-17T10:00&fim=2024-05-17T10:45");
  ASSERT_TRUE(padrao);
  EXPECT_NE(padrao->body.find("2024-05-17 10:00:00,2024-05-17/1000-1015.json,2,"), std::string::npos);
  EXPECT_NE(padrao->body.find(",69,580,2,,tagarela\r\n"), std::string::npos) << padrao->body;
}

TEST(Planilha, BancoForaDoArAntesDaRespostaDa500) {
  SiteLocal site;
  ASSERT_TRUE(site.pronto());
  site.banco.sql("RENAME TABLE categorias_veiculo TO categorias_fora");
  for (const char* rota : {"/api/amostras/planilha", "/api/passagens/planilha"}) {
    EXPECT_TRUE(respondeuErro(site.get(rota), 500, "Erro interno")) << rota;
  }
  site.banco.sql("RENAME TABLE categorias_fora TO categorias_veiculo");
  EXPECT_TRUE(respondeuErro(site.get("/api/passagens/planilha?inicio=2024-05-17T09:00&fim=2024-05-17T08:59"), 400,
                            "Período inválido: o fim vem antes do início"));
}

namespace {

struct Celula {
  std::string tipo, valor;
};
using Folha = std::map<std::pair<int, int>, Celula>;  // (row, column) from 1

// A program found in PATH, or "" when it is not there.
std::string noPath(const std::string& programa) {
  std::stringstream pastas(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
  for (std::string pasta; std::getline(pastas, pasta, ':');) {
    std::string c = pasta + "/" + programa;
    if (!pasta.empty() && access(c.c_str(), X_OK) == 0) return c;
  }
  return "";
}

// The file as LibreOffice Calc opens it with the pt-BR locale (language 1046),
// ";" as separator, UTF-8, special numbers (dates) detected: converted to
// .xlsx by soffice and read back.
Folha abrirNoLibreOffice(const fs::path& csv, const std::string& separador = "59") {
  fs::path pasta = csv.parent_path();
  const std::string programa = noPath("soffice");
  // Not a skip: the test command's install step provides it.
  EXPECT_NE(programa, "") << "soffice ausente: scripts/install-deps.sh --testes instala libreoffice-calc-nogui";
  ProcessoTeste soffice(
      programa,
      {"-env:UserInstallation=file://" + (pasta / "perfil").string(), "--headless", "--norestore",
       "--convert-to", "xlsx", "--infilter=CSV:" + separador + ",34,76,1,,1046,false,true", "--outdir",
       pasta.string(), csv.string()},
      pasta, {{"HOME", pasta.string()}});
  auto fim = soffice.esperarFim(std::chrono::minutes(5));
  EXPECT_EQ(fim, std::optional<int>(0)) << soffice.saidaErro();
  fs::path xlsx = pasta / (csv.stem().string() + ".xlsx");
  EXPECT_TRUE(fs::exists(xlsx)) << soffice.saidaPadrao() << soffice.saidaErro();
  ProcessoTeste leitor(noPath("python3"), {caminhoFonte("tests/apoio/celulas_xlsx.py"), xlsx.string()}, pasta, {});
  EXPECT_EQ(leitor.esperarFim(std::chrono::minutes(1)), std::optional<int>(0)) << leitor.saidaErro();
  Folha f;
  std::istringstream linhas(leitor.saidaPadrao());
  for (std::string l; std::getline(linhas, l);) {
    std::istringstream campos(l);
    std::string r, c, tipo, valor;
    std::getline(campos, r, '\t');
    std::getline(campos, c, '\t');
    std::getline(campos, tipo, '\t');
    std::getline(campos, valor);
    f[{std::stoi(r), std::stoi(c)}] = {tipo, valor};
  }
  return f;
}

// The field as a number: decimal comma to point.
double comoNumero(std::string s) {
  for (char& c : s) if (c == ',') c = '.';
  return std::stod(s);
}

// "DD/MM/AAAA HH:MM:SS" as "AAAA-MM-DD HH:MM:SS".
std::string comoData(const std::string& s) { return s.substr(6, 4) + "-" + s.substr(3, 2) + "-" + s.substr(0, 2) + s.substr(10); }

// Every cell of the written table against the sheet: the header row as text;
// in the other rows the date columns as dates with the same time, the text
// columns as the same text, every other non-empty field as the same number,
// and empty fields empty.
void conferirFolha(const Tabela& t, const Folha& f, const std::set<size_t>& datas, const std::set<size_t>& textos) {
  for (size_t c = 0; c < t[0].size(); ++c) {
    auto it = f.find({1, static_cast<int>(c + 1)});
    ASSERT_NE(it, f.end()) << "header " << c;
    EXPECT_EQ(it->second.tipo, "texto");
    EXPECT_EQ(it->second.valor, t[0][c]);  // the byte-order mark is not part of the first header
  }
  int numeros = 0, datasVistas = 0;
  for (size_t r = 1; r < t.size(); ++r) {
    for (size_t c = 0; c < t[r].size(); ++c) {
      const std::string& campo = t[r][c];
      auto it = f.find({static_cast<int>(r + 1), static_cast<int>(c + 1)});
      std::string onde = "row " + std::to_string(r + 1) + " column " + t[0][c] + " field '" + campo + "'";
      if (campo.empty()) {
        EXPECT_EQ(it, f.end()) << onde;
        continue;
      }
      ASSERT_NE(it, f.end()) << onde;
      if (datas.contains(c)) {
        EXPECT_EQ(it->second.tipo, "data") << onde;
        EXPECT_EQ(it->second.valor, comoData(campo)) << onde;
        ++datasVistas;
      } else if (textos.contains(c)) {
        EXPECT_EQ(it->second.tipo, "texto") << onde;
        EXPECT_EQ(it->second.valor, campo) << onde;
      } else {
        ASSERT_EQ(it->second.tipo, "numero") << onde;
        EXPECT_DOUBLE_EQ(std::stod(it->second.valor), comoNumero(campo)) << onde;
        ++numeros;
      }
    }
  }
  EXPECT_GT(numeros, 0);
  EXPECT_GT(datasVistas, 0);
}

}  // namespace

// What a spreadsheet set to pt-BR makes of both files: every number a
// number (decimal comma read as such), every date-time a date with its time,
// the names as text. The standard CSV opened the same way reads "83.08" as
// text, which is why the spreadsheet format exists.
TEST(Planilha, LibreOfficeEmPtBRLeNumerosEDatas) {
  SiteLocal site;
  ASSERT_TRUE(site.pronto());
  prepararEstacao(site.banco);
  passagens(site);
  janelas(site);
  DiretorioTemporario dir;

  auto p = site.get("/api/passagens/planilha?inicio=2024-05-17T08:00&fim=2024-05-17T09:15");
  ASSERT_TRUE(p);
  escrever(dir.caminho() / "passagens" / "passagens.csv", p->body);
  auto tp = lerPlanilha(p->body.substr(3));
  ASSERT_TRUE(tp);
  conferirFolha(*tp, abrirNoLibreOffice(dir.caminho() / "passagens" / "passagens.csv"), {1}, {5, 6, 10});

  auto a = site.get("/api/amostras/planilha?inicio=2024-05-17T10:00&fim=2024-05-17T10:45");
  ASSERT_TRUE(a);
  escrever(dir.caminho() / "amostras" / "amostras.csv", a->body);
  auto ta = lerPlanilha(a->body.substr(3));
  ASSERT_TRUE(ta);
  conferirFolha(*ta, abrirNoLibreOffice(dir.caminho() / "amostras" / "amostras.csv"), {0}, {1, 24, 25});

  // The standard CSV, opened with the same locale (separator ","): the
  // speed with a decimal point is not a number there.
  auto s = site.get("/api/passagens/csv?inicio=2024-05-17T08:00&fim=2024-05-17T09:15");
  ASSERT_TRUE(s);
  escrever(dir.caminho() / "padrao" / "padrao.csv", s->body);
  Folha fs = abrirNoLibreOffice(dir.caminho() / "padrao" / "padrao.csv", "44");
  EXPECT_EQ(fs[std::make_pair(3, 4)].tipo, "texto") << fs[std::make_pair(3, 4)].valor;
  EXPECT_EQ(fs[std::make_pair(3, 4)].valor, "83.08");
}
