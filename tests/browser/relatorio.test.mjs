// The daily report page in a real browser over the real site: the tables of
// a day with a chattering lane and a silent one, the station's place saved
// from the page, and the page printed to PDF on A4 by headless Chromium,
// whose pages are read back with poppler (pdfinfo, pdftotext): the headings
// on the pages, a sane page count, no word beyond the right margin and none
// of the site's menu.
//
// Needs from the runner, besides WEB_URL: the site's database (DB_HOST,
// DB_PORT, DB_USER, DB_PASS, DB_NAME).
import { execFileSync } from "node:child_process";
import { copyFileSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

function sql(texto) {
  const { DB_HOST, DB_PORT, DB_USER, DB_PASS, DB_NAME } = process.env;
  if (!DB_PORT || !DB_NAME) throw new Error("o executor precisa passar DB_HOST, DB_PORT, DB_USER, DB_PASS e DB_NAME do banco do site");
  return execFileSync("mariadb", ["--no-defaults", "--protocol=tcp", "-h", DB_HOST || "127.0.0.1", "-P", DB_PORT,
    "-u", DB_USER || "estacao", "-p" + (DB_PASS || ""), "-N", "-B", DB_NAME, "-e", texto], { encoding: "utf8" }).trim();
}

// Nearest rank, from the definition: the smallest v with at least P % of
// the speeds at or below it.
function percentil(velocidades, p) {
  const ordenadas = [...velocidades].sort((a, b) => a - b);
  return Math.trunc(ordenadas.find((v) => ordenadas.filter((x) => x <= v).length * 100 >= p * ordenadas.length));
}

const DIA = "2024-05-17";

export default function (teste) {
  teste("relatório: tabelas do dia, local da estação e impressão em A4 (PDF)", async (ctx) => {
    const { pagina, base, assert, entrar } = ctx;
    // Lanes 1 to 3 active (1 at 300 cm, 2 and 3 at 400 cm), 4 and 5 too;
    // lane 1 counts every hour (speeds 72 to 108 km/h), lane 2 chatters from
    // 10:00 to 12:30, lane 3 silent all day since the day before.
    const velocidades = [];
    const linhas = [];
    for (let h = 0; h < 24; h++) {
      for (let k = 0; k < 3; k++) {
        const tv = 100 + ((h * 3 + k) * 7) % 50;  // 100..149 ms over 300 cm
        linhas.push(`(1, ${tv}, 300, '${DIA} ${String(h).padStart(2, "0")}:${String(k * 15).padStart(2, "0")}:00')`);
        velocidades.push(300 / tv * 36);
      }
    }
    for (let m = 0; m < 40; m++) linhas.push(`(2, 60, 90, '${DIA} 10:${String(m).padStart(2, "0")}:30')`);
    linhas.push(`(2, 360, 540, '${DIA} 09:00:00')`);
    velocidades.push(40);
    sql("TRUNCATE TABLE leituras_trafego; TRUNCATE TABLE eventos_sistema; DELETE FROM faixas_configuracao;" +
      "INSERT INTO faixas_configuracao (numero_faixa, esta_ativa, distancia_laco_cm) VALUES" +
      " (1, 1, 300), (2, 1, 400), (3, 1, 400), (4, 1, 400), (5, 1, 400), (6, 0, 400);" +
      "UPDATE configuracoes_sistema SET id_equipamento = 9876 WHERE id = 1;" +
      "INSERT INTO leituras_trafego (numero_faixa, tempo_velocidade_ms, tempo_ocupacao_ms, data_hora_registro) VALUES " +
      linhas.join(",") + ";" +
      "INSERT INTO eventos_sistema (codigo_evento, data_hora_registro) VALUES" +
      ` (215, '${DIA} 10:00:00'), (216, '${DIA} 11:00:00'), (217, '${DIA} 12:30:00'),` +
      " (224, '2024-05-16 20:00:00'), (225, '2024-05-16 21:00:00')");
    await entrar();
    await pagina.goto(base + "/relatorio?data=" + DIA);
    await pagina.locator("#relatorio:not([hidden]) #tabela-volumes tbody tr").first().waitFor();
    assert.equal(await pagina.locator("#dia").inputValue(), DIA);
    assert.match(await pagina.locator("#relatorio-titulo").innerText(), /17\/05\/2024 \(sexta-feira\)/);
    assert.equal(await pagina.locator("#rel-equipamento").innerText(), "9876");
    assert.equal(await pagina.locator('a[aria-current="page"]').innerText(), "Relatório");

    // Volumes: lane 2's 9h to 12h flagged (the chatter was found over the
    // minute before its begin event at 10:00:00), and lane 3's every hour
    // (silent since the day before); the total leaves them out.
    const volumes = pagina.locator("#tabela-volumes");
    assert.deepEqual(await volumes.locator("thead th").allInnerTexts(),
      ["Hora", "Faixa 1", "Faixa 2", "Faixa 3", "Faixa 4", "Faixa 5", "Todas"]);
    const hora = async (h) => volumes.locator("tbody tr").nth(h).locator("th, td").allInnerTexts();
    assert.deepEqual(await hora(9), ["09h", "3", "1*", "0*", "0", "0", "4"]);
    assert.deepEqual(await hora(10), ["10h", "3", "40*", "0*", "0", "0", "3"]);
    assert.deepEqual(await hora(12), ["12h", "3", "0*", "0*", "0", "0", "3"]);
    assert.deepEqual(await hora(13), ["13h", "3", "0", "0*", "0", "0", "3"]);
    assert.deepEqual(await volumes.locator("tfoot tr").locator("th, td").allInnerTexts(), ["Dia", "72", "41", "0", "0", "0", "73"]);

    // Percentiles of all lanes against the definition, on the speeds the
    // total keeps (lane 1's and lane 2's one before the chatter).
    const todas = await pagina.locator("#tabela-percentis tbody tr").last().locator("th, td").allInnerTexts();
    assert.deepEqual(todas.slice(0, 2), ["Todas", "73"]);
    assert.deepEqual(todas.slice(3), [15, 50, 85, 95].map((p) => String(percentil(velocidades, p))));
    assert.match(await pagina.locator("#titulo-velocidades + .nota").innerText(), /posição mais próxima/);

    const qualidade = await pagina.locator("#lista-qualidade li").allInnerTexts();
    assert.ok(qualidade.includes("Faixa 2: laço tagarela de 10:00:00 até 12:30:00."), qualidade.join(" | "));
    assert.ok(qualidade.some((t) => /^Faixa 3: laço sem passagens de 00:00:00 \(já vinha do dia anterior\) até o fim do dia/.test(t)),
      qualidade.join(" | "));
    assert.ok(qualidade.some((t) => /^40 veículo\(s\) .* ficaram fora de “Todas”/.test(t)), qualidade.join(" | "));
    assert.ok(qualidade.includes("Faixa 4: nenhuma passagem no dia."), qualidade.join(" | "));

    // The place, saved from the page, shows in the header.
    await pagina.locator("#bloco-local summary").click();
    await pagina.getByLabel("Rodovia").fill("BR-116");
    await pagina.getByLabel("Km").fill("227,5");
    await pagina.getByLabel("Município").fill("Guarulhos");
    await pagina.getByLabel("UF").fill("SP");
    await pagina.getByLabel("Sentidos").fill("Faixas 1-2 sentido Rio; 3-5 sentido São Paulo");
    await pagina.getByRole("button", { name: "Salvar o local" }).click();
    await pagina.locator("#rel-rodovia", { hasText: "BR-116" }).waitFor();
    assert.equal(await pagina.locator("#rel-municipio").innerText(), "Guarulhos/SP");

    for (const largura of [390, 1280]) {
      await pagina.setViewportSize({ width: largura, height: 800 });
      const l = await pagina.evaluate(() => document.documentElement.scrollWidth);
      assert.ok(l <= largura, `relatório at ${largura}px is ${l}px wide`);
      await ctx.captura(`relatorio-${largura}`);
    }

    // Printed on A4.
    const dir = mkdtempSync(join(tmpdir(), "estacao-relatorio-"));
    try {
      const pdf = join(dir, "relatorio.pdf");
      await pagina.emulateMedia({ media: "print" });
      // Laid out for print at A4's width inside its margins (210 − 2 × 12 mm
      // = 186 mm = 703 CSS px), nothing is wider than the paper: Chromium
      // would shrink such a page to fit (up to a limit) or cut it.
      await pagina.setViewportSize({ width: 703, height: 1000 });
      const larguras = await pagina.evaluate(() => [document.documentElement.scrollWidth]
        .concat([...document.querySelectorAll("#relatorio table, #relatorio dl")].map((t) => Math.ceil(t.getBoundingClientRect().right))));
      assert.ok(larguras.every((l) => l <= 703), "printed layout wider than A4: " + larguras.join(", "));
      await pagina.pdf({ path: pdf, format: "A4" });
      if (process.env.SCREENSHOT_DIR) copyFileSync(pdf, join(process.env.SCREENSHOT_DIR, "relatorio.pdf"));
      await pagina.emulateMedia({ media: "screen" });
      const info = execFileSync("pdfinfo", [pdf], { encoding: "utf8" });
      const paginas = Number(/^Pages:\s+(\d+)/m.exec(info)[1]);
      assert.ok(paginas >= 1 && paginas <= 4, `${paginas} pages`);
      const [, larguraPt, alturaPt] = /^Page size:\s+([\d.]+) x ([\d.]+) pts/m.exec(info).map(Number);
      assert.ok(Math.abs(larguraPt - 595.3) < 2 && Math.abs(alturaPt - 841.9) < 2, `page size ${larguraPt} x ${alturaPt}`);
      const textos = [];
      for (let p = 1; p <= paginas; p++) {
        textos.push(execFileSync("pdftotext", ["-layout", "-f", String(p), "-l", String(p), pdf, "-"], { encoding: "utf8" }));
      }
      const tudo = textos.join("\n");
      assert.match(textos[0], /Relatório diário de tráfego/);
      assert.match(textos[0], /Dia 17\/05\/2024/);
      assert.match(textos[0], /Equipamento\s+9876/);
      assert.match(textos[0], /BR-116/);
      for (const titulo of ["Volumes por hora e faixa", "Velocidades (percentis)", "Classes de veículos", "Qualidade dos dados"]) {
        assert.ok(tudo.includes(titulo), `"${titulo}" not on the printed pages`);
      }
      assert.match(tudo, /Faixa 2: laço tagarela de 10:00:00 até 12:30:00/);
      // Every hour row and the day's total made it to paper.
      for (let h = 0; h < 24; h++) assert.match(tudo, new RegExp(`\\b${String(h).padStart(2, "0")}h\\b`));
      for (const fora of ["Sair", "Mostrar o relatório", "Imprimir (A4)", "Ir para o conteúdo"]) {
        assert.ok(!tudo.includes(fora), `"${fora}" printed`);
      }
      // Nothing beyond the right margin (12 mm = 34 pt): every word's box,
      // as poppler places it, ends inside the page's printable width.
      const caixas = execFileSync("pdftotext", ["-bbox", pdf, "-"], { encoding: "utf8" });
      const palavras = [...caixas.matchAll(/<word xMin="([\d.]+)" yMin="[\d.]+" xMax="([\d.]+)"[^>]*>([^<]*)<\/word>/g)];
      assert.ok(palavras.length > 300, `${palavras.length} words`);
      const largas = palavras.filter((w) => Number(w[2]) > larguraPt - 34 + 1 || Number(w[1]) < 34 - 1);
      assert.deepEqual(largas.map((w) => w[3] + "@" + w[1] + "-" + w[2]), []);
      // The tables' last columns are on paper: "Todas" of the volumes, the
      // classes' total, the last speed band.
      assert.match(tudo, /Faixa 5\s+Todas\n/);
      assert.match(tudo, /Motocicleta.*Total\n/);
      assert.match(tudo, /\nTodas(\s+\d+){6}\s+73\n/);
      assert.match(tudo, /120 a 140\s+140 ou mais\n/);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });
}
