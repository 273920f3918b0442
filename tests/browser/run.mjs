// Runs every tests/browser/*.test.mjs in Debian's chromium (driven by
// playwright-core) against a running `web` program.
//
// Environment: WEB_URL (e.g. http://127.0.0.1:8080, required), ADMIN_PASSWORD
// (the seeded administrator's password), SCREENSHOT_DIR (optional: where tests
// save their screenshots), CHROMIUM (default /usr/bin/chromium).
//
// A test file exports a default function that receives `teste(nome, fn)` and
// registers its cases. Each case gets a fresh page (cookies cleared) and a
// context object: { pagina, contexto, base, senha, assert, captura, entrar }.
// The last line printed is "N passed, M failed"; the exit status is non-zero
// when a case failed.
import { mkdtempSync, readdirSync, rmSync, mkdirSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, dirname } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import assert from "node:assert/strict";
import { chromium } from "playwright-core";

const aqui = dirname(fileURLToPath(import.meta.url));
const base = (process.env.WEB_URL || "").replace(/\/$/, "");
const senha = process.env.ADMIN_PASSWORD || "";
const dirCapturas = process.env.SCREENSHOT_DIR || "";
const LIMITE_CASO_MS = 90_000;

if (!base) {
  console.error("WEB_URL não definida");
  console.log("0 passed, 1 failed");
  process.exit(1);
}

const casos = [];
const filtro = process.argv[2] ? new RegExp(process.argv[2]) : null;
for (const arquivo of readdirSync(aqui).filter((n) => n.endsWith(".test.mjs")).sort()) {
  const modulo = await import(pathToFileURL(join(aqui, arquivo)).href);
  modulo.default((nome, fn) => {
    const completo = `${arquivo.replace(/\.test\.mjs$/, "")}: ${nome}`;
    if (!filtro || filtro.test(completo)) casos.push({ nome: completo, fn });
  });
}

const perfil = mkdtempSync(join(tmpdir(), "estacao-chromium-"));
if (dirCapturas) mkdirSync(dirCapturas, { recursive: true });
const contexto = await chromium.launchPersistentContext(perfil, {
  executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
  headless: true,
  args: [
    "--no-sandbox",
    "--disable-gpu",
    "--disable-dev-shm-usage",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--no-first-run",
  ],
  viewport: { width: 1280, height: 800 },
  locale: "pt-BR",
});
contexto.setDefaultTimeout(15_000);
contexto.setDefaultNavigationTimeout(20_000);

// Logs in through the real form and waits for the dashboard.
async function entrar(pagina, usuario = "admin", senhaUsada = senha) {
  await pagina.goto(base + "/");
  await pagina.getByLabel("Usuário").fill(usuario);
  await pagina.getByLabel("Senha").fill(senhaUsada);
  await Promise.all([pagina.waitForNavigation(), pagina.getByRole("button", { name: "Entrar" }).click()]);
}

let aprovados = 0;
let reprovados = 0;
for (const caso of casos) {
  await contexto.clearCookies();
  const pagina = await contexto.newPage();
  const errosDaPagina = [];
  pagina.on("pageerror", (e) => errosDaPagina.push(e.message));
  const ctx = {
    pagina,
    contexto,
    base,
    senha,
    assert,
    entrar: (...a) => entrar(pagina, ...a),
    errosDaPagina,
    captura: async (nome) => {
      if (dirCapturas) await pagina.screenshot({ path: join(dirCapturas, nome + ".png"), fullPage: true });
    },
  };
  let limite;
  try {
    await Promise.race([
      caso.fn(ctx),
      new Promise((_, rejeitar) => {
        limite = setTimeout(() => rejeitar(new Error(`passou de ${LIMITE_CASO_MS / 1000} s`)), LIMITE_CASO_MS);
      }),
    ]);
    assert.deepEqual(errosDaPagina, [], "erros de JavaScript na página");
    aprovados++;
    console.log(`ok - ${caso.nome}`);
  } catch (e) {
    reprovados++;
    console.log(`FALHOU - ${caso.nome}\n  ${String(e && e.stack ? e.stack : e).split("\n").join("\n  ")}`);
  } finally {
    clearTimeout(limite);
    await pagina.close().catch(() => {});
  }
}

await contexto.close();
rmSync(perfil, { recursive: true, force: true });
if (casos.length === 0) reprovados++;  // a run that tested nothing is not a pass
console.log(`${aprovados} passed, ${reprovados} failed`);
process.exit(reprovados > 0 ? 1 : 0);
