// Opens the live page in one headless Chromium page and records, for every
// passage line drawn, its message number, lane and the wall-clock time it
// entered the page (a MutationObserver on the list: the line is in the
// document, to be painted in that frame). run.sh adds the other viewers
// (leitor.py): a second page of one headless browser is a hidden tab, which
// draws nothing.
//
//   node bench/aovivo/medir.mjs URL PASSWORD SECONDS OUTPUT.json
import { writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const raiz = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const require = createRequire(resolve(raiz, "tests/browser/package.json"));
const { chromium } = require("playwright-core");

const [url, senha, segundosTexto, saida] = process.argv.slice(2);
const segundos = Number(segundosTexto);

const navegador = await chromium.launch({
  executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
  args: ["--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage", "--disable-background-timer-throttling",
    "--disable-renderer-backgrounding", "--disable-backgrounding-occluded-windows"],
});
const contexto = await navegador.newContext({ viewport: { width: 390, height: 900 } });
await contexto.addInitScript(() => {
  window.__linhas = [];
  document.addEventListener("DOMContentLoaded", () => {
    const corpo = document.getElementById("passagens-corpo");
    if (!corpo) return;
    new MutationObserver((mudancas) => {
      const agora = Date.now();
      for (const m of mudancas) {
        for (const n of m.addedNodes) {
          if (n.dataset && n.dataset.mensagem !== undefined) window.__linhas.push([Number(n.dataset.mensagem), Number(n.dataset.faixa), agora]);
        }
      }
    }).observe(corpo, { childList: true });
  });
});
const entrada = await contexto.newPage();
await entrada.goto(url + "/");
await entrada.getByLabel("Usuário").fill("admin");
await entrada.getByLabel("Senha").fill(senha);
await Promise.all([entrada.waitForNavigation(), entrada.getByRole("button", { name: "Entrar" }).click()]);
await entrada.close();

const pagina = await contexto.newPage();
await pagina.goto(url + "/aovivo", { timeout: 120_000 });
const inicio = Date.now();
await new Promise((r) => setTimeout(r, segundos * 1000));
const linhas = [(await pagina.evaluate(() => window.__linhas)).filter((x) => x[2] >= inicio)];
await navegador.close();
writeFileSync(saida, JSON.stringify({ inicio, fim: Date.now(), linhas }));
