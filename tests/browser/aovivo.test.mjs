// The live page over the whole data path: the simulated base board on a
// pseudo-terminal, the real collector writing into the site's database, the
// site pushing each stored passage to the page. Lane 2 of the board is mute
// and lane 3 chatters; the collector judges them with a half-minute silence
// limit and chatter from one bin, and the page shows both within a minute.
//
// Needs, besides the database variables of paginas.test.mjs, the built
// programs: BIN_DIR (the runner's, default build/bin of this checkout).
import { spawn, execFileSync } from "node:child_process";
import { mkdtempSync, mkdirSync, readFileSync, existsSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const aqui = dirname(fileURLToPath(import.meta.url));
const binarios = process.env.BIN_DIR || resolve(aqui, "../../build/bin");

function sql(texto) {
  const { DB_HOST, DB_PORT, DB_USER, DB_PASS, DB_NAME } = process.env;
  if (!DB_PORT || !DB_NAME) throw new Error("o executor precisa passar DB_HOST, DB_PORT, DB_USER, DB_PASS e DB_NAME do banco do site");
  return execFileSync("mariadb", ["--no-defaults", "--protocol=tcp", "-h", DB_HOST || "127.0.0.1", "-P", DB_PORT,
    "-u", DB_USER || "estacao", "-p" + (DB_PASS || ""), "-N", "-B", DB_NAME, "-e", texto], { encoding: "utf8" }).trim();
}

const espera = (ms) => new Promise((r) => setTimeout(r, ms));
async function ate(condicao, limiteMs, oque) {
  const fim = Date.now() + limiteMs;
  for (;;) {
    if (await condicao()) return;
    if (Date.now() > fim) throw new Error("não aconteceu em " + limiteMs / 1000 + " s: " + oque);
    await espera(200);
  }
}

// The board and the collector, started once for both cases.
let estacao = null;
function pararEstacao() {
  if (!estacao) return;
  for (const p of [estacao.coletor, estacao.simulador]) {
    try { p.kill("SIGTERM"); } catch (e) { /* gone */ }
  }
  rmSync(estacao.dir, { recursive: true, force: true });
  estacao = null;
}
process.on("exit", pararEstacao);

// Stops the board, then the collector, and waits until both have exited, so
// nothing the collector still held lands in the database during a later test.
async function pararEstacaoEEsperar() {
  if (!estacao) return;
  const processos = [estacao.simulador, estacao.coletor];
  for (const p of processos) {
    if (p.exitCode !== null || p.signalCode !== null) continue;
    const saiu = new Promise((r) => p.once("exit", r));
    try { p.kill("SIGTERM"); } catch (e) { /* gone */ }
    const limite = setTimeout(() => { try { p.kill("SIGKILL"); } catch (e) { /* gone */ } }, 60_000);
    await saiu;
    clearTimeout(limite);
  }
  pararEstacao();
}

async function iniciarEstacao() {
  if (estacao) return estacao;
  for (const p of ["simulador-placa", "collector"]) {
    if (!existsSync(join(binarios, p))) throw new Error("programa ausente: " + join(binarios, p) + " (defina BIN_DIR)");
  }
  sql("DELETE FROM faixas_configuracao; DELETE FROM saude_faixas;" +
    "INSERT INTO faixas_configuracao (numero_faixa, esta_ativa, distancia_laco_cm) VALUES" +
    " (1, 1, 400), (2, 1, 400), (3, 1, 400), (4, 0, 400), (5, 0, 400), (6, 0, 400), (7, 0, 400), (8, 0, 400)");
  const dir = mkdtempSync(join(tmpdir(), "estacao-aovivo-"));
  mkdirSync(join(dir, "gpio", "gpio193"), { recursive: true });
  mkdirSync(join(dir, "gpio", "gpio194"), { recursive: true });
  const quadros = join(dir, "quadros.txt");
  const simulador = spawn(join(binarios, "simulador-placa"), ["--link", join(dir, "ttyS1"), "--taxa", "2", "--sem-perfil",
    "--regular", "--faixas", "3", "--silenciar-faixa", "2", "--tagarelar-faixa", "3", "--eventos-por-minuto", "0",
    "--ruido", "0", "--status-segundos", "0", "--semente", "20261218", "--quadros", quadros], { cwd: dir, stdio: ["ignore", "pipe", "pipe"] });
  let saidaSimulador = "";
  simulador.stdout.on("data", (d) => { saidaSimulador += d; });
  simulador.stderr.on("data", (d) => { saidaSimulador += d; });
  const e = { dir, quadros, simulador, coletor: null, saidaColetor: "" };
  estacao = e;
  await ate(() => saidaSimulador.includes("DISPOSITIVO "), 20_000, "o simulador abrir a linha: " + saidaSimulador);
  const { DB_HOST, DB_PORT, DB_USER, DB_PASS, DB_NAME } = process.env;
  const coletor = spawn(join(binarios, "collector"), [], {
    cwd: dir, stdio: ["ignore", "ignore", "pipe"],
    env: Object.assign({}, process.env, {
      DB_HOST: DB_HOST || "127.0.0.1", DB_PORT, DB_USER: DB_USER || "estacao", DB_PASS: DB_PASS || "", DB_NAME,
      SERIAL_DEVICE: join(dir, "ttyS1"), GPIO_ROOT: join(dir, "gpio"), COLETOR_SPOOL: join(dir, "spool", "coletor.spool"),
      SAUDE_SEM_PASSAGENS_DIA_MIN: "0.5", SAUDE_SEM_PASSAGENS_NOITE_MIN: "0.5", SAUDE_TAGARELA_S: "0",
    }),
  });
  coletor.stderr.on("data", (d) => { e.saidaColetor += d; });
  e.coletor = coletor;
  return e;
}

// The passage frames the board sent: message number and lane → travel and occupancy times.
function quadrosEnviados(arquivo) {
  const mapa = new Map();
  for (const linha of readFileSync(arquivo, "utf8").split("\n")) {
    const hex = linha.split(" ")[1];
    if (!hex || hex.length !== 20 || !hex.startsWith("3F")) continue;
    const b = (i) => parseInt(hex.slice(2 * i, 2 * i + 2), 16);
    mapa.set((b(1) * 256 + b(2)) + "/" + b(3), { tv: b(4) * 256 + b(5), to: b(7) * 256 + b(8) });
  }
  return mapa;
}

export default function (teste) {
  teste("ao vivo: a passagem do simulador aparece com a velocidade, filtro, pausa e limpar (390 px)", async (ctx) => {
    const { pagina, base, assert, entrar, captura } = ctx;
    const e = await iniciarEstacao();
    await entrar();
    await pagina.setViewportSize({ width: 390, height: 900 });
    await pagina.goto(base + "/aovivo");
    assert.equal(await pagina.locator("nav a[aria-current=page]").innerText(), "Ao vivo");
    const linhaFaixa1 = pagina.locator("#passagens-corpo tr[data-faixa='1']").first();
    await linhaFaixa1.waitFor({ timeout: 30_000 });
    await pagina.locator("#aovivo-estado", { hasText: "Ao vivo: conectado à estação." }).waitFor();

    // The speed and length on the line are the frame's, at the lane's 400 cm.
    // One read of one row: the newest line of lane 1 changes as vehicles pass.
    const { mensagem, celulas } = await linhaFaixa1.evaluate((tr) =>
      ({ mensagem: tr.dataset.mensagem, celulas: Array.from(tr.cells, (td) => td.innerText) }));
    const quadro = quadrosEnviados(e.quadros).get(mensagem + "/1");
    assert.ok(quadro, "frame " + mensagem + " of lane 1 was sent by the board");
    const v = (400 / 100) / (quadro.tv / 1000);
    const fmt = (x, casas) => x.toLocaleString("pt-BR", { minimumFractionDigits: casas, maximumFractionDigits: casas });
    assert.match(celulas[0], /^\d\d:\d\d:\d\d$/);
    assert.equal(celulas[1], "1");
    assert.equal(celulas[2], fmt(Math.round(3.6 * v * 10) / 10, 1));
    assert.equal(celulas[3], fmt(Math.round(v * quadro.to / 1000 * 100) / 100, 2));
    assert.notEqual(celulas[4], "");
    const largura = await pagina.evaluate(() => document.documentElement.scrollWidth);
    assert.ok(largura <= 390, "the live page at 390 px is " + largura + " px wide");
    await captura("aovivo-390");

    // The lane filter shows only that lane's vehicles.
    await pagina.locator("#filtro-faixa").selectOption("3");
    await pagina.locator("#passagens-corpo tr[data-faixa='3']").first().waitFor();
    await espera(1500);
    const faixas = await pagina.locator("#passagens-corpo tr[data-faixa]").evaluateAll((ls) => ls.map((l) => l.dataset.faixa));
    assert.ok(faixas.length > 0 && faixas.every((f) => f === "3"), "filtered: " + faixas.join(","));

    // Paused, the list stands still while the lanes' tallies go on.
    const contagem = () => pagina.locator("#diag-faixa-3 .diag-contagem").innerText();
    await pagina.getByRole("button", { name: "Pausar lista" }).click();
    const primeira = await pagina.locator("#passagens-corpo tr").first().getAttribute("data-id");
    const antes = await contagem();
    await ate(async () => (await contagem()) !== antes, 20_000, "the tally to go on while paused");
    await pagina.locator("#aovivo-pausa", { hasText: /Lista em pausa: [1-9]\d* passagens novas/ }).waitFor();
    assert.equal(await pagina.locator("#passagens-corpo tr").first().getAttribute("data-id"), primeira);
    await pagina.getByRole("button", { name: "Continuar lista" }).click();
    await ate(async () => (await pagina.locator("#passagens-corpo tr").first().getAttribute("data-id")) !== primeira,
      20_000, "the list to move again");

    // Clear empties the list and the tallies.
    await pagina.getByRole("button", { name: "Limpar lista e contagens" }).click();
    assert.match(await pagina.locator("#diag-faixa-1 .diag-contagem").innerText(), /^\d veículos? desde a abertura$/);
    await pagina.setViewportSize({ width: 1280, height: 800 });
  });

  teste("ao vivo: a faixa tagarela e a faixa muda do simulador aparecem como tal em até um minuto", async (ctx) => {
    const { pagina, base, assert, entrar, captura } = ctx;
    const e = await iniciarEstacao();
    await entrar();
    await pagina.goto(base + "/aovivo");
    const cartao = (n) => pagina.locator("#diag-faixa-" + n);
    // The collector began watching when the first case started; within a
    // minute of that both rules have held for a whole bin. The bounds below
    // are far wider, for a loaded machine: the time itself is not the test.
    try {
      await cartao(3).locator(".estado-alerta", { hasText: "Laço tagarela desde" }).waitFor({ timeout: 180_000 });
      await cartao(2).locator(".estado-alerta", { hasText: "Sem passagens desde" }).waitFor({ timeout: 180_000 });
    } catch (erro) {
      throw new Error(erro.message + "\n--- collector\n" + e.saidaColetor.slice(-2000));
    }
    assert.match(await cartao(3).locator(".diag-motivo").innerText(), /^Contagens em excesso: \d+ veículos no último intervalo de 30 s\.$/);
    assert.match(await cartao(2).locator(".diag-motivo").innerText(), /^Nenhuma passagem (registrada nesta faixa|desde .*)\.$/);
    // The page's own note comes once the lane has been quiet for a minute,
    // which may be after the collector's judgement.
    await cartao(2).getByText(/Ao vivo: nenhuma passagem/).waitFor({ timeout: 90_000 });
    // The chattering loop sends the same short pulse again and again.
    await ate(async () => /Leituras idênticas\s+\d+ seguidas/.test(await cartao(3).innerText()), 60_000,
      "leituras idênticas seguidas na faixa tagarela");
    assert.ok(await cartao(3).evaluate((c) => c.classList.contains("diag-alerta")), "one colour per card: the alert");
    assert.equal(await cartao(1).locator(".estado").innerText(), "Laços sem falha");
    assert.equal(await cartao(5).locator(".estado").innerText(), "Faixa desativada");
    await captura("aovivo-diagnostico");
    await pararEstacaoEEsperar();
  });
}
