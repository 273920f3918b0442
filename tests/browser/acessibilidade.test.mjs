// axe-core on every page of the site at desktop (1280 px) and phone (390 px)
// width, with its data loaded: the login page, each page of the menu, a
// sample window opened on the samples page and the system page's
// confirmation dialog. Any violation fails, with its rule and elements.
//
// Needs from the runner, besides WEB_URL: the site's database (DB_*) and
// AMOSTRAS_PATH, to place a sample window and its file.
import { execFileSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const aqui = dirname(fileURLToPath(import.meta.url));
const AXE = join(aqui, "node_modules", "axe-core", "axe.min.js");
const LARGURAS = [1280, 390];

function sql(texto) {
  const { DB_HOST, DB_PORT, DB_USER, DB_PASS, DB_NAME } = process.env;
  if (!DB_PORT || !DB_NAME) throw new Error("o executor precisa passar DB_HOST, DB_PORT, DB_USER, DB_PASS e DB_NAME do banco do site");
  return execFileSync("mariadb", ["--no-defaults", "--protocol=tcp", "-h", DB_HOST || "127.0.0.1", "-P", DB_PORT,
    "-u", DB_USER || "estacao", "-p" + (DB_PASS || ""), "-N", "-B", DB_NAME, "-e", texto], { encoding: "utf8" }).trim();
}

// The page's first data in: no "Carregando…" left (bounded; a block that
// stays loading is axe's to judge as it is).
async function carregada(pagina) {
  await pagina.waitForLoadState("load");
  await pagina.waitForFunction(() => !document.querySelector(".carregando"), null, { timeout: 15_000 }).catch(() => {});
}

// Runs axe on the page as it is and fails on any violation.
async function semViolacoes(pagina, assert, nome) {
  if (!(await pagina.evaluate(() => typeof window.axe !== "undefined"))) await pagina.addScriptTag({ path: AXE });
  const violacoes = await pagina.evaluate(async () => {
    const r = await window.axe.run(document, { resultTypes: ["violations"] });
    return r.violations.map((v) => ({ regra: v.id, ajuda: v.help, elementos: v.nodes.slice(0, 5).map((n) => n.target.join(" ")) }));
  });
  assert.deepEqual(violacoes, [], `${nome}: ${JSON.stringify(violacoes, null, 1)}`);
}

async function emCadaLargura(pagina, assert, nome, preparar) {
  for (const largura of LARGURAS) {
    await pagina.setViewportSize({ width: largura, height: 800 });
    if (preparar) await preparar();
    await semViolacoes(pagina, assert, `${nome} a ${largura}px`);
  }
  await pagina.setViewportSize({ width: 1280, height: 800 });
}

export default function (teste) {
  teste("axe: nenhuma violação em cada página a 1280 e 390 px", async (ctx) => {
    const { pagina, base, assert, entrar } = ctx;
    // Data on every page: lanes, passages, a window with its file, events.
    const raiz = process.env.AMOSTRAS_PATH;
    assert.ok(raiz, "o executor precisa passar AMOSTRAS_PATH");
    mkdirSync(join(raiz, "2024-05-17"), { recursive: true });
    writeFileSync(join(raiz, "2024-05-17", "1100-1115.json"), JSON.stringify({
      id: 1, data_amostra: "2024-05-17T11:00:00-03:00", data_envio_amostra: "2024-05-17T11:15:02-03:00", tempo_amostra: 15,
      registros: [1, 2, 3, 4, 5, 6, 7, 8].map((f) => ({ id_faixa: f, categorias: [1, 2, 0, 0, 0, 0, 0, 0, 0, 0],
        velocidades: [0, 1, 2, 0, 0, 0, 0, 0, 0, 0], velocidade_media: 70 + f, comprimento_medio: 400, gap_medio: 0, ocupacao_media: 0 })),
    }, null, 2));
    sql("DELETE FROM faixas_configuracao; INSERT INTO faixas_configuracao VALUES (1, 1, 400, 0, 1), (2, 1, 380, 0, 0);" +
      "TRUNCATE TABLE amostras_geradas; INSERT INTO amostras_geradas (nome_arquivo, data_hora_janela, enviado_servidor) VALUES" +
      " ('2024-05-17/1100-1115.json', '2024-05-17 11:00:00', 0), ('vazio', TIMESTAMP(CURDATE()), 1);" +
      "TRUNCATE TABLE leituras_trafego; INSERT INTO leituras_trafego (numero_faixa, tempo_velocidade_ms, tempo_ocupacao_ms, quantidade_eixos, data_hora_registro)" +
      " SELECT 1 + seq % 8, 100 + seq % 200, 300, 2, NOW() - INTERVAL seq SECOND FROM seq_0_to_399;" +
      "TRUNCATE TABLE eventos_sistema; INSERT INTO eventos_sistema (id_mensagem, codigo_evento) VALUES (1, 4), (2, 5)");

    await pagina.goto(base + "/");
    await emCadaLargura(pagina, assert, "login");
    await entrar();

    for (const caminho of ["/dashboard", "/amostras", "/faixas", "/config", "/rede", "/sistema", "/ocorrencias", "/aovivo", "/relatorio"]) {
      await pagina.goto(base + caminho);
      await emCadaLargura(pagina, assert, caminho, () => carregada(pagina));
    }

    // A sample window opened into its per-lane table.
    await pagina.goto(base + "/amostras");
    await pagina.getByLabel("De", { exact: true }).fill("2024-05-17T00:00");
    await pagina.getByLabel("Até", { exact: true }).fill("2024-05-17T23:59");
    await pagina.getByRole("button", { name: "Buscar amostras" }).click();
    await pagina.getByRole("button", { name: "2024-05-17/1100-1115.json" }).click();
    await pagina.locator("#janela-corpo tr").first().waitFor();
    await emCadaLargura(pagina, assert, "janela de amostra aberta");

    // The system page's confirmation dialog, open.
    await pagina.goto(base + "/sistema");
    await carregada(pagina);
    await pagina.getByRole("button", { name: "Apagar histórico de ocorrências…" }).click();
    await pagina.getByRole("dialog").waitFor();
    await emCadaLargura(pagina, assert, "confirmação do sistema");
    await pagina.getByRole("dialog").getByRole("button", { name: "Cancelar" }).click();
  });
}
