// Today's traffic on the dashboard (table and charts) and the samples page's
// window table and CSV downloads, in a real browser over the real site.
//
// Needs from the runner, besides WEB_URL: the site's database (DB_HOST,
// DB_PORT, DB_USER, DB_PASS, DB_NAME) and its samples directory
// (AMOSTRAS_PATH), to place passages, windows and sample files.
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";

function sql(texto) {
  const { DB_HOST, DB_PORT, DB_USER, DB_PASS, DB_NAME } = process.env;
  if (!DB_PORT || !DB_NAME) throw new Error("o executor precisa passar DB_HOST, DB_PORT, DB_USER, DB_PASS e DB_NAME do banco do site");
  return execFileSync("mariadb", ["--no-defaults", "--protocol=tcp", "-h", DB_HOST || "127.0.0.1", "-P", DB_PORT,
    "-u", DB_USER || "estacao", "-p" + (DB_PASS || ""), "-N", "-B", DB_NAME, "-e", texto], { encoding: "utf8" }).trim();
}

// RFC 4180 as the exports write it: CRLF lines, quoted fields with doubled
// quotes. Throws on anything else.
function lerCSV(texto) {
  const linhas = [];
  let linha = [], campo = "", i = 0;
  while (i < texto.length) {
    if (texto[i] === '"') {
      i++;
      for (;;) {
        if (i >= texto.length) throw new Error("aspas sem fim");
        if (texto[i] === '"') {
          if (texto[i + 1] === '"') { campo += '"'; i += 2; continue; }
          i++;
          break;
        }
        campo += texto[i++];
      }
    }
    while (i < texto.length && texto[i] !== "," && texto[i] !== "\r") {
      if (texto[i] === '"' || texto[i] === "\n") throw new Error("campo mal formado na posição " + i);
      campo += texto[i++];
    }
    if (i >= texto.length) throw new Error("última linha sem CRLF");
    linha.push(campo);
    campo = "";
    if (texto[i] === ",") { i++; continue; }
    if (texto[i + 1] !== "\n") throw new Error("CR sem LF");
    i += 2;
    linhas.push(linha);
    linha = [];
  }
  return linhas;
}

async function baixar(pagina, acao) {
  const [download] = await Promise.all([pagina.waitForEvent("download", { timeout: 30_000 }), acao()]);
  const caminho = await download.path();
  return { nome: download.suggestedFilename(), texto: readFileSync(caminho, "utf8") };
}

export default function (teste) {
  teste("painel: tráfego de hoje por faixa e gráfico de janelas desenhado", async (ctx) => {
    const { pagina, base, assert, entrar } = ctx;
    // Lane 1 at 300 cm: 72 and 108 km/h; lane 2 at the default 400 cm: 40 km/h.
    sql("TRUNCATE TABLE leituras_trafego; DELETE FROM faixas_configuracao;" +
      "INSERT INTO faixas_configuracao (numero_faixa, esta_ativa, distancia_laco_cm) VALUES (1, 1, 300);" +
      "UPDATE configuracoes_sistema SET tempo_amostra_minutos = 15 WHERE id = 1;" +
      "INSERT INTO leituras_trafego (numero_faixa, tempo_velocidade_ms, tempo_ocupacao_ms, data_hora_registro) VALUES" +
      " (1, 150, 270, TIMESTAMP(CURDATE()) + INTERVAL 1 MINUTE), (1, 100, 300, TIMESTAMP(CURDATE()) + INTERVAL 20 MINUTE)," +
      " (2, 360, 540, TIMESTAMP(CURDATE()) + INTERVAL 21 MINUTE), (2, 360, 540, TIMESTAMP(CURDATE()) - INTERVAL 1 SECOND)");
    await entrar();
    const linha = (n) => pagina.locator(`#trafego-corpo tr[data-faixa="${n}"]`);
    await linha(1).waitFor();
    // Mean, then V15, V50, V85, V95.
    assert.match(await linha(1).innerText(), /Faixa 1\s+2\s+90 km\/h\s+72 km\/h\s+72 km\/h\s+108 km\/h\s+108 km\/h/);
    assert.match(await linha(2).innerText(), /Faixa 2\s+1\s+40 km\/h\s+40 km\/h/);
    assert.match(await linha(0).innerText(), /Todas\s+3\s+73 km\/h/);

    const svg = pagina.locator("svg#svg-janelas");
    await svg.waitFor();
    assert.equal(await svg.getAttribute("role"), "img");
    assert.match(await svg.locator("title").first().textContent(), /Veículos por janela de 15 minutos/);
    assert.match(await svg.locator("desc").textContent(), /Total: 3\./);
    // Drawn: one bar per lane and window with vehicles, with a real size.
    const barras = await svg.locator("rect.grafico-barra").evaluateAll((rs) => rs.map((r) => ({
      serie: r.dataset.serie, rotulo: r.dataset.rotulo, valor: Number(r.dataset.valor), altura: r.getBBox().height,
    })));
    assert.deepEqual(barras.map((b) => [b.rotulo, b.serie, b.valor]).sort(),
      [["00:00", "Faixa 1", 1], ["00:15", "Faixa 1", 1], ["00:15", "Faixa 2", 1]]);
    for (const b of barras) assert.ok(b.altura > 10, "bar drawn with a height");
    // The table alternative holds the same numbers.
    const tabela = pagina.locator("#grafico-janelas table");
    assert.equal(await tabela.locator("tbody tr").count(), 96);
    assert.deepEqual(await tabela.locator("tbody tr").nth(1).locator("td").allTextContents(), ["1", "1"]);
    const velocidades = pagina.locator("svg#svg-velocidades rect.grafico-barra");
    assert.deepEqual(await velocidades.evaluateAll((rs) => rs.map((r) => r.dataset.rotulo + "=" + r.dataset.valor)),
      ["40 a 60=1", "60 a 80=1", "100 a 120=1"]);
    for (const largura of [360, 1280]) {
      await pagina.setViewportSize({ width: largura, height: 800 });
      const l = await pagina.evaluate(() => document.documentElement.scrollWidth);
      assert.ok(l <= largura, `painel at ${largura}px is ${l}px wide`);
      await ctx.captura(`painel-trafego-${largura}`);
    }
  });

  teste("amostras: abrir uma janela, baixar o arquivo e os CSV do período", async (ctx) => {
    const { pagina, base, assert, entrar } = ctx;
    const raiz = process.env.AMOSTRAS_PATH;
    assert.ok(raiz, "o executor precisa passar AMOSTRAS_PATH");
    const amostra = {
      id: 1, data_amostra: "2024-05-17T10:00:00-03:00", data_envio_amostra: "2024-05-17T10:15:02-03:00", tempo_amostra: 15,
      registros: [
        { id_faixa: 3, categorias: [0, 4, 0, 0, 0, 0, 0, 0, 0, 0], velocidades: [0, 0, 1, 3, 0, 0, 0, 0, 0, 0], velocidade_media: 84, comprimento_medio: 420, gap_medio: 0, ocupacao_media: 0 },
        { id_faixa: 1, categorias: [1, 1, 0, 0, 0, 0, 0, 0, 0, 0], velocidades: [0, 0, 2, 0, 0, 0, 0, 0, 0, 0], velocidade_media: 70, comprimento_medio: 380, gap_medio: 0, ocupacao_media: 0 },
      ],
    };
    mkdirSync(join(raiz, "2024-05-17"), { recursive: true });
    writeFileSync(join(raiz, "2024-05-17", "1000-1015.json"), JSON.stringify(amostra, null, 2));
    sql("TRUNCATE TABLE amostras_geradas; TRUNCATE TABLE leituras_trafego;" +
      "INSERT INTO amostras_geradas (nome_arquivo, data_hora_janela, enviado_servidor) VALUES" +
      " ('2024-05-17/1000-1015.json', '2024-05-17 10:00:00', 1), ('vazio', '2024-05-17 10:15:00', 1);" +
      "INSERT INTO leituras_trafego (numero_faixa, tempo_velocidade_ms, tempo_ocupacao_ms, quantidade_eixos, data_hora_registro)" +
      " SELECT 1 + seq % 8, 100 + seq % 200, 300, 2, TIMESTAMP('2024-05-17 00:00:00') + INTERVAL seq SECOND FROM seq_0_to_2999");
    await entrar();
    await pagina.goto(base + "/amostras");
    await pagina.getByLabel("De", { exact: true }).fill("2024-05-17T00:00");
    await pagina.getByLabel("Até", { exact: true }).fill("2024-05-17T23:59");
    await pagina.getByRole("button", { name: "Buscar amostras" }).click();
    await pagina.getByRole("button", { name: "2024-05-17/1000-1015.json" }).click();

    const linhas = pagina.locator("#janela-corpo tr");
    await linhas.first().waitFor();
    assert.equal(await linhas.count(), 2);
    assert.match(await linhas.nth(0).innerText(), /^Faixa 1\t/);
    assert.match(await pagina.locator("#titulo-janela").innerText(), /2024-05-17 10:00:00 \(15 min\)/);
    const cabecalhos = await pagina.locator("#janela-cabeca th").allInnerTexts();
    const media = cabecalhos.indexOf("Vel. média (km/h)");
    assert.ok(media > 0);
    assert.equal((await linhas.nth(1).locator("th, td").allInnerTexts())[media], "84");

    for (const largura of [360, 1280]) {
      await pagina.setViewportSize({ width: largura, height: 800 });
      const l = await pagina.evaluate(() => document.documentElement.scrollWidth);
      assert.ok(l <= largura, `amostras at ${largura}px is ${l}px wide`);
      await ctx.captura(`amostras-janela-${largura}`);
    }

    const bruto = await baixar(pagina, () => pagina.getByRole("link", { name: "Baixar o arquivo da amostra" }).click());
    assert.equal(bruto.nome, "2024-05-17_1000-1015.json");
    assert.deepEqual(JSON.parse(bruto.texto), amostra);

    const porJanela = await baixar(pagina, () => pagina.getByRole("link", { name: "CSV por janela e faixa" }).click());
    assert.equal(porJanela.nome, "amostras_20240517-0000_20240517-2359.csv");
    const t = lerCSV(porJanela.texto);
    assert.equal(t.length, 3);
    assert.equal(t[0].length, 25);
    assert.deepEqual(t.slice(1).map((l) => [l[0], l[2], l[20]]), [["2024-05-17 10:00:00", "1", "70"], ["2024-05-17 10:00:00", "3", "84"]]);

    const porVeiculo = await baixar(pagina, () => pagina.getByRole("button", { name: "CSV por veículo" }).click());
    const v = lerCSV(porVeiculo.texto);
    assert.equal(v.length, 3001);
    assert.equal(v[0][0], "id");
    assert.ok(v.slice(1).every((l) => l.length === 12 && l[1].startsWith("2024-05-17 ")));
    await pagina.locator("#exportar-mensagem").getByText("Exportadas 3000 passagens.").waitFor();
    assert.equal(await pagina.locator("#barra-exportacao").getAttribute("max"), "3000");
    assert.equal(await pagina.locator("#exportar-contagem").innerText(), "3000 de 3000 passagens");
  });
}
