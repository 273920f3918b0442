// Any day's traffic on the dashboard: the date picker, the hourly view, the
// data-quality marks of a chattering lane, the week, and charts that read on
// a phone (x labels that never overlap, axes with their units, tables that
// scroll and take the keyboard, no axe-core violation at 390 and 1280 px).
//
// Needs from the runner, besides WEB_URL: the site's database (DB_HOST,
// DB_PORT, DB_USER, DB_PASS, DB_NAME).
import { execFileSync } from "node:child_process";
import { createRequire } from "node:module";

const require = createRequire(import.meta.url);

function sql(texto) {
  const { DB_HOST, DB_PORT, DB_USER, DB_PASS, DB_NAME } = process.env;
  if (!DB_PORT || !DB_NAME) throw new Error("o executor precisa passar DB_HOST, DB_PORT, DB_USER, DB_PASS e DB_NAME do banco do site");
  return execFileSync("mariadb", ["--no-defaults", "--protocol=tcp", "-h", DB_HOST || "127.0.0.1", "-P", DB_PORT,
    "-u", DB_USER || "estacao", "-p" + (DB_PASS || ""), "-N", "-B", DB_NAME, "-e", texto], { encoding: "utf8" }).trim();
}

// The axe-core violations of the page as it is now.
async function violacoesAxe(pagina) {
  await pagina.addScriptTag({ path: require.resolve("axe-core/axe.min.js") });
  return pagina.evaluate(async () => {
    const r = await window.axe.run(document, { resultTypes: ["violations"] });
    return r.violations.map((v) => v.id + ": " + v.nodes.map((n) => n.target.join(" ")).join(", "));
  });
}

// Every chart's x labels, left to right, must not overlap one another.
async function rotulosSobrepostos(pagina) {
  return pagina.evaluate(() => {
    const problemas = [];
    for (const svg of document.querySelectorAll("#bloco-trafego svg.grafico-svg")) {
      const caixas = [...svg.querySelectorAll("text.grafico-eixo-x")].map((t) => t.getBoundingClientRect())
        .sort((a, b) => a.left - b.left);
      for (let i = 1; i < caixas.length; i++) {
        if (caixas[i].left < caixas[i - 1].right) problemas.push(svg.id + " rótulo " + i);
      }
      if (caixas.length === 0) problemas.push(svg.id + " sem rótulos");
    }
    return problemas;
  });
}

export default function (teste) {
  teste("painel: outro dia por hora, faixa tagarela marcada, semana", async (ctx) => {
    const { pagina, assert, entrar } = ctx;
    // Three days ago: lane 1 counts (72 km/h at 10:07 and 08:05), lane 6
    // chatters from 10:05 to 10:20 (three phantoms at 240 km/h) and counts
    // again at 10:31. One-minute windows. The oldest passage is four days ago.
    const dia = "CURDATE() - INTERVAL 3 DAY";
    sql("TRUNCATE TABLE leituras_trafego; TRUNCATE TABLE eventos_sistema; DELETE FROM faixas_configuracao;" +
      "INSERT INTO faixas_configuracao (numero_faixa, esta_ativa, distancia_laco_cm) VALUES (1, 1, 300);" +
      "UPDATE configuracoes_sistema SET tempo_amostra_minutos = 1 WHERE id = 1;" +
      "INSERT INTO leituras_trafego (numero_faixa, tempo_velocidade_ms, tempo_ocupacao_ms, data_hora_registro) VALUES" +
      ` (1, 150, 270, TIMESTAMP(${dia}) + INTERVAL '08:05' HOUR_MINUTE),` +
      ` (1, 150, 270, TIMESTAMP(${dia}) + INTERVAL '10:07' HOUR_MINUTE),` +
      ` (6, 60, 100, TIMESTAMP(${dia}) + INTERVAL '10:05' HOUR_MINUTE),` +
      ` (6, 60, 100, TIMESTAMP(${dia}) + INTERVAL '10:10' HOUR_MINUTE),` +
      ` (6, 60, 100, TIMESTAMP(${dia}) + INTERVAL '10:19' HOUR_MINUTE),` +
      ` (6, 200, 300, TIMESTAMP(${dia}) + INTERVAL '10:31' HOUR_MINUTE),` +
      " (2, 150, 270, TIMESTAMP(CURDATE() - INTERVAL 4 DAY) + INTERVAL 1 HOUR);" +
      "INSERT INTO eventos_sistema (id_mensagem, codigo_evento, data_hora_registro) VALUES" +
      ` (0, 263, TIMESTAMP(${dia}) + INTERVAL '10:05' HOUR_MINUTE), (0, 265, TIMESTAMP(${dia}) + INTERVAL '10:20' HOUR_MINUTE)`);
    const diaISO = sql(`SELECT DATE_FORMAT(${dia}, '%Y-%m-%d')`);
    const primeiro = sql("SELECT DATE_FORMAT(CURDATE() - INTERVAL 4 DAY, '%Y-%m-%d')");
    const hoje = sql("SELECT DATE_FORMAT(CURDATE(), '%Y-%m-%d')");
    const br = (iso) => iso.split("-").reverse().join("/");
    await entrar();

    const campo = pagina.getByLabel("Dia", { exact: true });
    await pagina.locator("#trafego-corpo tr[data-faixa]").first().waitFor();
    assert.equal(await campo.inputValue(), hoje);
    assert.equal(await campo.getAttribute("min"), primeiro);
    assert.equal(await campo.getAttribute("max"), hoje);
    assert.equal(await pagina.locator("#trafego-titulo-dia").innerText(), "Tráfego de hoje");

    await campo.fill(diaISO);
    await pagina.locator("#trafego-data").getByText(br(diaISO)).waitFor();
    assert.equal(await pagina.locator("#trafego-titulo-dia").innerText(), "Tráfego do dia");
    const linha = (n) => pagina.locator(`#trafego-corpo tr[data-faixa="${n}"]`);
    await linha(6).waitFor();
    // Lane 6's row keeps its four vehicles and says three are in its 16
    // failing one-minute windows (10:04 to 10:19: chatter is recorded a
    // minute after it begins).
    assert.match(await linha(6).innerText(), /Faixa 6\s+4\s/);
    assert.match(await linha(6).innerText(), /⚠ tagarela: 3 veículos em 16 janelas com falha/);
    assert.match(await linha(1).innerText(), /Faixa 1\s+2\s+72 km\/h\s+72 km\/h\s+72 km\/h\s+72 km\/h\s+72 km\/h\s+OK/);
    // "Todas" leaves the phantoms out: 3 vehicles, no 240 km/h V95, and a note says so.
    assert.match(await linha(0).innerText(), /Todas\s+3\s+72 km\/h\s+72 km\/h\s+72 km\/h\s+72 km\/h\s+72 km\/h\s+Sem as janelas com falha/);
    const nota = pagina.locator("#trafego-qualidade");
    assert.ok(await nota.isVisible());
    assert.match(await nota.innerText(), /faixa 6 em 16 janelas \(tagarela\), 3 veículos/);

    // By hour, "Todas": chart and table.
    const horas = pagina.locator("svg#svg-horas");
    assert.deepEqual(await horas.locator("rect.grafico-barra").evaluateAll((rs) => rs.map((r) => r.dataset.rotulo + "=" + r.dataset.valor)),
      ["08:00=1", "10:00=2"]);
    const linhaHora = (h) => pagina.locator("#trafego-horas-corpo tr").nth(h);
    assert.equal(await pagina.locator("#trafego-horas-corpo tr").count(), 24);
    const dez = await linhaHora(10).locator("th, td").allInnerTexts();
    assert.deepEqual(dez.slice(0, 6), ["10:00", "2", "72", "72", "72", "72"]);
    assert.equal(dez[dez.length - 1], "Sem faixa 6 (tagarela)");
    // The percentiles by hour as lines: V95 at 10:00 is 72 km/h for "Todas".
    const pontos = await pagina.locator("svg#svg-percentis circle.grafico-ponto").evaluateAll((cs) =>
      cs.map((c) => c.dataset.serie + " " + c.dataset.rotulo + "=" + c.dataset.valor));
    assert.deepEqual(pontos.filter((p) => p.startsWith("V95")), ["V95 08:00=72", "V95 10:00=72"]);
    // One lane: its hours, with the failing hour marked.
    await pagina.locator("#trafego-faixa").selectOption("6");
    await pagina.waitForFunction(() => document.querySelector("#svg-horas title")?.textContent === "Veículos por hora, faixa 6");
    const dez6 = await linhaHora(10).locator("th, td").allInnerTexts();
    assert.deepEqual(dez6.slice(0, 6), ["10:00", "4", "72", "240", "240", "240"]);
    assert.equal(dez6[dez6.length - 1], "⚠ tagarela");
    assert.equal(await linhaHora(10).getAttribute("class"), "linha-falha");

    // One-minute windows: the window chart sums them by hour, titled in good Portuguese.
    const janelas = pagina.locator("svg#svg-janelas");
    assert.match(await janelas.locator("title").first().textContent(),
      /^Veículos por hora, por faixa \(janelas de 1 minuto somadas por hora\)$/);
    assert.equal(await pagina.locator("#grafico-janelas table tbody tr").count(), 24);

    // The week up to the day: seven rows, lane 6 marked on the day.
    assert.equal(await pagina.locator("#semana-fim").innerText(), br(diaISO));
    const semana = pagina.locator("#semana-corpo tr");
    assert.equal(await semana.count(), 7);
    const ultimoDia = await semana.nth(6).locator("th, td").allInnerTexts();
    const cab = await pagina.locator("#semana-cabeca th").allInnerTexts();
    assert.deepEqual(cab, ["Dia", "Faixa 1", "Faixa 2", "Faixa 6", "Todas"]);
    assert.deepEqual(ultimoDia, [br(diaISO), "2", "0", "4 ⚠ tagarela", "3"]);
    assert.deepEqual(await semana.nth(5).locator("th, td").allInnerTexts(), [br(primeiro), "0", "1", "0", "1"]);

    // Every axis says what it counts, with its unit.
    for (const [id, x, y] of [["svg-horas", "Hora do dia", "Veículos"], ["svg-percentis", "Hora do dia", "Velocidade (km/h)"],
      ["svg-janelas", "Hora do dia", "Veículos"],
      ["svg-velocidades", "Velocidade (km/h)", "Veículos"], ["svg-semana", "Dia", "Veículos"]]) {
      const titulos = await pagina.locator(`svg#${id} text.grafico-titulo-eixo`).allTextContents();
      assert.deepEqual(titulos, [x, y], id);
    }

    // Back to today.
    await pagina.getByRole("button", { name: "Hoje" }).click();
    await pagina.locator("#trafego-titulo-dia").getByText("Tráfego de hoje").waitFor();
    assert.equal(await campo.inputValue(), hoje);
    sql("UPDATE configuracoes_sistema SET tempo_amostra_minutos = 15 WHERE id = 1");
  });

  teste("painel: gráficos e tabelas do tráfego legíveis no celular", async (ctx) => {
    const { pagina, assert, entrar } = ctx;
    // A full day of 15-minute windows on four lanes: 96 window labels to fit.
    sql("TRUNCATE TABLE leituras_trafego; TRUNCATE TABLE eventos_sistema; DELETE FROM faixas_configuracao;" +
      "UPDATE configuracoes_sistema SET tempo_amostra_minutos = 15 WHERE id = 1;" +
      "INSERT INTO leituras_trafego (numero_faixa, tempo_velocidade_ms, tempo_ocupacao_ms, data_hora_registro)" +
      " SELECT 1 + seq % 4, 100 + seq % 300, 250 + seq % 500, TIMESTAMP(CURDATE() - INTERVAL 1 DAY) + INTERVAL (seq * 29) SECOND" +
      " FROM seq_0_to_2977");
    const ontem = sql("SELECT DATE_FORMAT(CURDATE() - INTERVAL 1 DAY, '%Y-%m-%d')");
    await entrar();
    await pagina.locator("#trafego-corpo tr[data-faixa]").first().waitFor();
    await pagina.getByLabel("Dia", { exact: true }).fill(ontem);
    await pagina.locator("#trafego-titulo-dia").getByText("Tráfego do dia").waitFor();
    await pagina.locator("#semana-corpo tr").first().waitFor();
    for (const largura of [390, 1280]) {
      await pagina.setViewportSize({ width: largura, height: 900 });
      // The charts are drawn again at the new width.
      await pagina.waitForFunction((l) => {
        const svg = document.querySelector("svg#svg-janelas");
        return svg && Math.abs(Number(svg.getAttribute("viewBox").split(" ")[2]) - svg.getBoundingClientRect().width) < 2;
      }, largura);
      assert.deepEqual(await rotulosSobrepostos(pagina), [], `rótulos sobrepostos a ${largura}px`);
      const rotulos = await pagina.locator("svg#svg-janelas text.grafico-eixo-x").count();
      assert.ok(rotulos >= 4 && rotulos < 96, `${rotulos} rótulos de janela a ${largura}px`);
      const l = await pagina.evaluate(() => document.documentElement.scrollWidth);
      assert.ok(l <= largura, `painel a ${largura}px tem ${l}px de largura`);
      // The wide tables scroll inside their own box, which the keyboard reaches.
      for (const id of ["trafego-horas", "trafego-semana"]) {
        const caixa = pagina.locator(`#${id}`).locator("xpath=..");
        assert.equal(await caixa.getAttribute("tabindex"), "0", id);
        assert.ok(await caixa.evaluate((e) => e.getBoundingClientRect().right <= window.innerWidth + 1), id);
      }
      // On the phone the hourly table is wider than the screen: its box
      // scrolls from the keyboard to its last columns (the classes).
      if (largura === 390) {
        const horas = pagina.locator("#trafego-horas").locator("xpath=..");
        const antes = await horas.evaluate((e) => ({ largura: e.scrollWidth, visivel: e.clientWidth, esquerda: e.scrollLeft }));
        assert.ok(antes.largura > antes.visivel, "a tabela por hora é mais larga que a tela");
        assert.equal(antes.esquerda, 0);
        await horas.focus();
        for (let i = 0; i < 40; i++) await pagina.keyboard.press("ArrowRight");
        assert.ok(await horas.evaluate((e) => e.scrollLeft) > 0, "a tabela por hora rola com o teclado");
      }
      assert.deepEqual(await violacoesAxe(pagina), [], `axe-core a ${largura}px`);
      await ctx.captura(`painel-trafego-dia-${largura}`);
    }
  });
}
