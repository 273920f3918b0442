// Opens the live page in one headless Chromium page and records, for every
// passage line drawn, its message number, lane and the wall-clock time it
// entered the page (a MutationObserver on the list: the line is in the
// document, to be painted in that frame). The other VIEWERS − 1 viewers are
// streams read here, with the same session, as a browser reads them (a
// second page of one headless browser is a hidden tab, which draws nothing);
// for each, every passage's arrival time.
//
//   node bench/aovivo/medir.mjs URL PASSWORD VIEWERS SECONDS OUTPUT.json
import { writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const raiz = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const require = createRequire(resolve(raiz, "tests/browser/package.json"));
const { chromium } = require("playwright-core");

const [url, senha, espectadoresTexto, segundosTexto, saida] = process.argv.slice(2);
const espectadores = Number(espectadoresTexto);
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

const cookie = (await contexto.cookies()).map((c) => c.name + "=" + c.value).join("; ");
const controle = new AbortController();
const fluxos = [];
async function lerFluxo(chegadas) {
  const r = await fetch(url + "/api/aovivo/fluxo", { headers: { Cookie: cookie, Accept: "text/event-stream" }, signal: controle.signal });
  if (r.status !== 200) throw new Error("stream refused: " + r.status);
  const decodificador = new TextDecoder();
  let resto = "";
  try {
    for await (const pedaco of r.body) {
      const agora = Date.now();
      resto += decodificador.decode(pedaco, { stream: true });
      let fim;
      while ((fim = resto.indexOf("\n\n")) >= 0) {
        const bloco = resto.slice(0, fim);
        resto = resto.slice(fim + 2);
        if (bloco.startsWith("event: passagens\ndata: ")) {
          for (const p of JSON.parse(bloco.slice(23))) chegadas.push([p.mensagem, p.faixa, agora]);
        }
      }
    }
  } catch (e) {
    if (e.name !== "AbortError") throw e;
  }
}
const chegadas = [];
for (let i = 1; i < espectadores; i++) {
  const c = [];
  chegadas.push(c);
  fluxos.push(lerFluxo(c));
}
const pagina = await contexto.newPage();
await pagina.goto(url + "/aovivo", { timeout: 120_000 });
const inicio = Date.now();
await new Promise((r) => setTimeout(r, segundos * 1000));
const linhas = [(await pagina.evaluate(() => window.__linhas)).filter((x) => x[2] >= inicio)];
controle.abort();
await Promise.allSettled(fluxos);
await navegador.close();
writeFileSync(saida, JSON.stringify({ inicio, fim: Date.now(), linhas, fluxos: chegadas.map((c) => c.filter((x) => x[2] >= inicio)) }));
