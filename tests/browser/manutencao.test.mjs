// The system page's maintenance blocks in a real browser: the link to the
// central server tested through the real uploader against a real HTTP peer
// answering 200, 500 and nothing; the station's clock and the one time base
// of every page (this device's clock set two minutes ahead); the programs'
// log lines; the settings file downloaded, previewed and restored, and a bad
// file refused with nothing written.
//
// Needs from the runner, besides WEB_URL: the site's database (DB_HOST,
// DB_PORT, DB_USER, DB_PASS, DB_NAME); the uploader program (UPLOADER_BIN, or
// build/bin/uploader).
import { spawn, execFileSync } from "node:child_process";
import { createServer } from "node:http";
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const raiz = join(dirname(fileURLToPath(import.meta.url)), "..", "..");

function sql(texto) {
  const { DB_HOST, DB_PORT, DB_USER, DB_PASS, DB_NAME } = process.env;
  if (!DB_PORT || !DB_NAME) throw new Error("o executor precisa passar DB_HOST, DB_PORT, DB_USER, DB_PASS e DB_NAME do banco do site");
  return execFileSync("mariadb", ["--no-defaults", "--protocol=tcp", "-h", DB_HOST || "127.0.0.1", "-P", DB_PORT,
    "-u", DB_USER || "estacao", "-p" + (DB_PASS || ""), "-N", "-B", DB_NAME, "-e", texto], { encoding: "utf8" }).trim();
}

// A central server on loopback whose answer the test chooses: a status and a
// body, or "nada" (the connection is held and never answered).
async function centralFalsa() {
  let modo = { status: 200, corpo: "" };
  const recebidos = [];
  const presos = [];
  const servidor = createServer((req, res) => {
    let corpo = "";
    req.on("data", (d) => { corpo += d; });
    req.on("end", () => {
      recebidos.push({ caminho: req.url, chave: req.headers["x-api-key"], corpo });
      if (modo === "nada") { presos.push(res); return; }
      res.writeHead(modo.status, { "Content-Type": "text/plain" });
      res.end(modo.corpo);
    });
  });
  await new Promise((r) => servidor.listen(0, "127.0.0.1", r));
  return {
    porta: servidor.address().port,
    recebidos,
    responder(m) { modo = m; },
    async fechar() {
      presos.forEach((r) => r.destroy());
      servidor.closeAllConnections();
      await new Promise((r) => servidor.close(r));
    },
  };
}

// The uploader on the site's database, with its own working directory.
function iniciarUploader() {
  const programa = process.env.UPLOADER_BIN || join(raiz, "build", "bin", "uploader");
  if (!existsSync(programa)) throw new Error("uploader não encontrado em " + programa + " (defina UPLOADER_BIN)");
  const trabalho = mkdtempSync(join(tmpdir(), "estacao-uploader-"));
  const { DB_HOST, DB_PORT, DB_USER, DB_PASS, DB_NAME } = process.env;
  const filho = spawn(programa, [], {
    cwd: trabalho,
    env: { ...process.env, DB_HOST: DB_HOST || "127.0.0.1", DB_PORT, DB_USER, DB_PASS, DB_NAME,
      API_KEY: "chave-teste", AMOSTRAS_PATH: join(trabalho, "amostras"), UPLOADER_DIARIO: join(trabalho, "diario") },
    stdio: ["ignore", "ignore", "pipe"],
  });
  let log = "";
  filho.stderr.on("data", (d) => { log += d; });
  return {
    log: () => log,
    parar() {
      filho.kill("SIGKILL");
      rmSync(trabalho, { recursive: true, force: true });
    },
  };
}

function segundosDoDia(texto) {
  const [h, m, s] = texto.split(":").map(Number);
  return h * 3600 + m * 60 + s;
}

export default function (teste) {
  teste("sistema: testar conexão com a central respondendo 200, 500 e nada, e enviar pendências", async (ctx) => {
    const { pagina, base, assert, entrar } = ctx;
    const central = await centralFalsa();
    const uploader = iniciarUploader();
    try {
      sql(`UPDATE networks SET cdn_central = '127.0.0.1:${central.porta}/api' ORDER BY id LIMIT 1; TRUNCATE TABLE pedidos_central`);
      await entrar();
      await pagina.goto(base + "/sistema");
      const resultado = pagina.locator("#central-resultado");
      const testar = pagina.getByRole("button", { name: "Testar conexão" });

      central.responder({ status: 200, corpo: "" });
      await testar.click();
      await resultado.getByText("A central recebeu o estado da estação: conexão funcionando.").waitFor({ timeout: 40_000 });
      assert.match(await resultado.innerText(), /HTTP 200/);
      assert.match(await resultado.innerText(), new RegExp(`http://127\\.0\\.0\\.1:${central.porta}/api/api/status`));
      const status = central.recebidos.find((r) => r.caminho === "/api/api/status");
      assert.ok(status, "the status reached the central server");
      assert.equal(status.chave, "chave-teste");

      central.responder({ status: 500, corpo: "fora do ar" });
      await testar.click();
      await resultado.getByText("A central respondeu com erro.").waitFor({ timeout: 40_000 });
      assert.match(await resultado.innerText(), /HTTP 500/);
      assert.match(await resultado.innerText(), /API retornou erro 500: fora do ar/);

      // Held without an answer: the uploader gives up after its 15 s limit.
      central.responder("nada");
      await testar.click();
      await resultado.getByText("A central não respondeu.").waitFor({ timeout: 60_000 });
      assert.match(await resultado.innerText(), /nenhuma \(sem resposta HTTP\)/);
      assert.match(await resultado.innerText(), /timed out|Timeout|tempo/i);

      // Send the pending events now.
      central.responder({ status: 200, corpo: "" });
      sql("TRUNCATE TABLE eventos_sistema; INSERT INTO eventos_sistema (id_mensagem, codigo_evento) VALUES (1, 4), (2, 5)");
      await pagina.getByRole("button", { name: "Enviar pendências agora" }).click();
      await resultado.getByText("Envio concluído.").waitFor({ timeout: 60_000 });
      // (A scheduled run may have sent some of them a moment before.)
      assert.match(await resultado.innerText(), /Ocorrências\s+pendentes antes: \d+; depois: 0/);
      assert.equal(sql("SELECT SUM(enviado_servidor) FROM eventos_sistema"), "2");
      assert.ok(central.recebidos.filter((r) => r.caminho === "/api/api/eventos").length >= 2);
    } finally {
      uploader.parar();
      await central.fechar();
      sql("UPDATE networks SET cdn_central = '192.168.0.204' ORDER BY id LIMIT 1");
    }

    // Nobody takes the request: the page says the uploader did not answer.
    sql("INSERT INTO pedidos_central (acao, pedido_em) VALUES ('testar', NOW() - INTERVAL 50 SECOND)");
    await pagina.reload();
    await pagina.getByRole("button", { name: "Testar conexão" }).click();
    await pagina.locator("#central-resultado").getByText("O programa de envio (uploader) não atendeu o pedido", { exact: false })
      .waitFor({ timeout: 20_000 });
  });

  teste("sistema: relógio da estação, uma só hora em todas as páginas e os registros dos programas", async (ctx) => {
    const { pagina, base, assert, entrar } = ctx;
    // This device's clock two minutes ahead of the station's.
    await pagina.addInitScript(() => {
      const agora = Date.now;
      Date.now = () => agora() + 120_000;
    });
    await entrar();
    await pagina.goto(base + "/sistema");
    const rodape = pagina.locator("#hora-estacao");
    await pagina.waitForFunction(() => /^\d\d:\d\d:\d\d$/.test(document.getElementById("hora-estacao").textContent));
    const estacao = sql("SELECT DATE_FORMAT(NOW(), '%H:%i:%s')");
    const diferenca = Math.abs(segundosDoDia(await rodape.innerText()) - segundosDoDia(estacao)) % 86400;
    assert.ok(Math.min(diferenca, 86400 - diferenca) <= 5, `footer ${await rodape.innerText()} vs station ${estacao}`);
    await pagina.locator("#hora-aviso").getByText("O relógio deste aparelho está 2 min adiantado em relação à estação.").waitFor();

    const bloco = pagina.locator("#bloco-relogio");
    await pagina.waitForFunction(() => !document.querySelector("#relogio-hora .carregando"));
    assert.match(await pagina.locator("#relogio-hora").innerText(), /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \(.*UTC[+-]\d\d:\d\d\)$/);
    assert.match(await pagina.locator("#relogio-navegador").innerText(), /adiantado 120 s em relação à estação/);
    assert.match(await pagina.locator("#relogio-aviso").innerText(), /difere do da estação em 120 s/);
    assert.notEqual(await pagina.locator("#relogio-sincronizacao").innerText(), "—");

    // Every time the page shows is the station's: the stale marker too.
    await pagina.route("**/api/sistema/registros**", (rota) => rota.fulfill({ status: 500, body: "x" }));
    await pagina.getByRole("button", { name: "Mostrar registros" }).click();
    const marca = pagina.locator("#bloco-registros .aviso-desatualizado");
    await marca.waitFor();
    const texto = await marca.innerText();
    if (/^Valores de/.test(texto)) {
      const hora = /(\d\d:\d\d:\d\d)/.exec(texto)[1];
      const d = Math.abs(segundosDoDia(hora) - segundosDoDia(sql("SELECT DATE_FORMAT(NOW(), '%H:%i:%s')"))) % 86400;
      assert.ok(Math.min(d, 86400 - d) <= 60, `stale marker ${hora} is the station's time`);
    }
    await pagina.unroute("**/api/sistema/registros**");

    // The log block: this test machine's journal may be closed to the site;
    // either lines or the reason show, never an empty silence.
    await pagina.getByLabel("Nível").selectOption("erro");
    await pagina.getByRole("button", { name: "Mostrar registros" }).click();
    await pagina.waitForFunction(() => !document.querySelector("#registros-linhas .carregando"));
    const linhas = await pagina.locator("#registros-linhas li").count();
    const mensagem = await pagina.locator("#registros-mensagem").innerText().catch(() => "");
    assert.ok(linhas > 0 || /não puderam ser lidos/.test(mensagem), "lines or the reason");
    assert.match(await pagina.locator("#registros-baixar").getAttribute("href"), /formato=texto/);
    assert.match(await pagina.locator("#registros-baixar").getAttribute("href"), /nivel=erro/);
    const baixado = await Promise.all([pagina.waitForEvent("download"), pagina.getByRole("link", { name: "Baixar registros" }).click()]);
    assert.match(baixado[0].suggestedFilename(), /^registros-estacao-\d{8}-\d{6}\.txt$/);
    for (const largura of [390, 1280]) {
      await pagina.setViewportSize({ width: largura, height: 800 });
      const l = await pagina.evaluate(() => document.documentElement.scrollWidth);
      assert.ok(l <= largura, `sistema at ${largura}px is ${l}px wide`);
      await ctx.captura(`sistema-manutencao-${largura}`);
    }

    // The dashboard's "last update" is the station's time as well.
    await pagina.goto(base + "/dashboard");
    await pagina.waitForFunction(() => /^\d\d:\d\d:\d\d$/.test(document.getElementById("painel-atualizado").textContent), null, { timeout: 30_000 });
    const painel = await pagina.locator("#painel-atualizado").innerText();
    const d = Math.abs(segundosDoDia(painel) - segundosDoDia(sql("SELECT DATE_FORMAT(NOW(), '%H:%i:%s')"))) % 86400;
    assert.ok(Math.min(d, 86400 - d) <= 30, `dashboard ${painel} is the station's time, not this device's`);
  });

  teste("páginas com período abrem no dia da estação, em qualquer fuso do aparelho", async (ctx) => {
    const { pagina, contexto, base, assert, entrar } = ctx;
    // A device whose calendar day is not the station's right now: 17 h ahead
    // of the station from 07:00 on, 8 h behind it before.
    const [, hora] = sql("SELECT CURDATE(), HOUR(NOW())").split("\t");
    const fuso = Number(hora) >= 7 ? "Pacific/Kiritimati" : "Pacific/Pago_Pago";
    const cdp = await contexto.newCDPSession(pagina);
    await cdp.send("Emulation.setTimezoneOverride", { timezoneId: fuso });
    await entrar();
    for (const [caminho, campo] of [["/amostras", "#inicio"], ["/ocorrencias", "#inicio"], ["/relatorio", "#dia"]]) {
      await pagina.goto(base + caminho);
      await pagina.waitForFunction((c) => document.querySelector(c).value !== "", campo);
      const valor = await pagina.locator(campo).inputValue();
      const dispositivo = await pagina.evaluate(() => {
        const d = new Date();
        return d.getFullYear() + "-" + String(d.getMonth() + 1).padStart(2, "0") + "-" + String(d.getDate()).padStart(2, "0");
      });
      const estacao = sql("SELECT CURDATE()");
      assert.notEqual(dispositivo, estacao, `the device (${fuso}) must be on another day for this check`);
      assert.equal(valor.slice(0, 10), estacao, `${caminho} opened on ${valor}, the device's day is ${dispositivo}`);
    }
    await cdp.send("Emulation.setTimezoneOverride", { timezoneId: "" });
    await cdp.detach();
  });

  teste("sistema: cópia da configuração baixada, conferida e restaurada; arquivo ruim recusado sem gravar nada", async (ctx) => {
    const { pagina, base, assert, entrar } = ctx;
    const pasta = mkdtempSync(join(tmpdir(), "estacao-copia-"));
    try {
      sql("UPDATE configuracoes_sistema SET id_equipamento = 1, tempo_amostra_minutos = 15 WHERE id = 1;" +
        "DELETE FROM faixas_configuracao; INSERT INTO faixas_configuracao VALUES (1, 1, 400, 0, 1), (2, 1, 380, 0, 0)");
      await entrar();
      await pagina.goto(base + "/sistema");
      const [download] = await Promise.all([pagina.waitForEvent("download"), pagina.getByRole("link", { name: "Baixar configuração" }).click()]);
      assert.match(download.suggestedFilename(), /^configuracao-estacao-1-\d{8}-\d{6}\.json$/);
      const arquivo = join(pasta, "copia.json");
      await download.saveAs(arquivo);
      const doc = JSON.parse(readFileSync(arquivo, "utf8"));
      assert.equal(doc.faixas.length, 2);

      // The file as another station's: another number, window and lane 2.
      doc.equipamento.id_equipamento = 808;
      doc.equipamento.tempo_amostra_minutos = 5;
      doc.faixas[1].distancia_laco_cm = 420;
      writeFileSync(arquivo, JSON.stringify(doc, null, 2));
      await pagina.getByLabel("Arquivo de configuração a restaurar").setInputFiles(arquivo);
      await pagina.getByRole("button", { name: "Ver o que muda" }).click();
      const tabela = pagina.locator("#copia-diferencas");
      await tabela.locator("tr").first().waitFor();
      const linhas = await tabela.locator("tr").allInnerTexts();
      assert.deepEqual(linhas.map((l) => l.split("\t").map((c) => c.trim())), [
        ["equipamento.id_equipamento", "1", "808"],
        ["equipamento.tempo_amostra_minutos", "15", "5"],
        ["faixa 2.distancia_laco_cm", "380", "420"],
      ]);
      assert.equal(sql("SELECT id_equipamento FROM configuracoes_sistema WHERE id = 1"), "1", "the preview writes nothing");
      await pagina.getByRole("button", { name: "Aplicar esta configuração" }).click();
      await pagina.getByText("Configuração restaurada (3 mudanças).", { exact: false }).waitFor();
      assert.equal(sql("SELECT CONCAT_WS(',', id_equipamento, tempo_amostra_minutos) FROM configuracoes_sistema WHERE id = 1"), "808,5");
      assert.equal(sql("SELECT distancia_laco_cm FROM faixas_configuracao WHERE numero_faixa = 2"), "420");
      await pagina.waitForFunction(() => document.getElementById("numero-equipamento").textContent !== "", null);

      // A bad file: refused with its reason, nothing written.
      doc.faixas[0].distancia_laco_cm = "muito";
      doc.equipamento.id_equipamento = 999;
      writeFileSync(arquivo, JSON.stringify(doc));
      await pagina.getByLabel("Arquivo de configuração a restaurar").setInputFiles(arquivo);
      await pagina.getByRole("button", { name: "Ver o que muda" }).click();
      await pagina.getByText("Arquivo inválido: faixas[0].distancia_laco_cm: não é um número inteiro", { exact: false }).waitFor();
      assert.equal(await pagina.locator("#copia-previa").isVisible(), false);
      assert.equal(sql("SELECT id_equipamento FROM configuracoes_sistema WHERE id = 1"), "808");
    } finally {
      rmSync(pasta, { recursive: true, force: true });
      sql("UPDATE configuracoes_sistema SET id_equipamento = 1, tempo_amostra_minutos = 15 WHERE id = 1");
    }
  });
}
