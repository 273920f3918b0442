// The events page and the dashboard's delivery state in a real browser, over
// the real site and database (DB_* from the runner, as in paginas.test.mjs).
import { execFileSync } from "node:child_process";

function sql(texto) {
  const { DB_HOST, DB_PORT, DB_USER, DB_PASS, DB_NAME } = process.env;
  if (!DB_PORT || !DB_NAME) throw new Error("o executor precisa passar DB_HOST, DB_PORT, DB_USER, DB_PASS e DB_NAME do banco do site");
  return execFileSync("mariadb", ["--no-defaults", "--protocol=tcp", "-h", DB_HOST || "127.0.0.1", "-P", DB_PORT,
    "-u", DB_USER || "estacao", "-p" + (DB_PASS || ""), "-N", "-B", DB_NAME, "-e", texto], { encoding: "utf8" }).trim();
}

async function semRolagemHorizontal(ctx, nome) {
  const { pagina, assert, captura } = ctx;
  for (const largura of [360, 390, 1280]) {
    await pagina.setViewportSize({ width: largura, height: 800 });
    const l = await pagina.evaluate(() => document.documentElement.scrollWidth);
    assert.ok(l <= largura, `${nome} at ${largura}px is ${l}px wide`);
    await captura(`${nome}-${largura}`);
  }
  await pagina.setViewportSize({ width: 1280, height: 800 });
}

export default function (teste) {
  teste("ocorrências: no menu, mais recentes primeiro, descrições, páginas e filtros", async (ctx) => {
    const { pagina, base, assert, entrar } = ctx;
    // 13 events today, 10 minutes apart from 00:05, codes 4 and 2 in turn
    // (the first three delivered), one code without description at 03:00,
    // and one yesterday that today's list leaves out.
    const valores = [];
    for (let i = 0; i < 13; i++) {
      valores.push(`(${i}, ${i % 2 ? 2 : 4}, TIMESTAMP(CURDATE()) + INTERVAL ${5 + 10 * i} MINUTE, ${i < 3 ? 1 : 0})`);
    }
    sql("TRUNCATE TABLE eventos_sistema; INSERT INTO eventos_sistema (id_mensagem, codigo_evento, data_hora_registro, enviado_servidor) VALUES " +
      valores.join(",") + ", (99, 999, TIMESTAMP(CURDATE()) + INTERVAL 3 HOUR, 0), (98, 6, TIMESTAMP(CURDATE()) - INTERVAL 1 MINUTE, 1)");
    const hoje = sql("SELECT CURDATE()");
    await entrar();
    await pagina.getByRole("link", { name: "Ocorrências" }).click();
    await pagina.waitForURL(base + "/ocorrencias");
    assert.equal(await pagina.getByRole("link", { name: "Ocorrências" }).getAttribute("aria-current"), "page");
    const linhas = pagina.locator("#ocorrencias-corpo tr");
    await pagina.getByRole("cell", { name: /Ocorrência sem descrição/ }).waitFor();
    assert.equal(await linhas.count(), 10);
    assert.match(await linhas.nth(0).innerText(), new RegExp(`${hoje} 03:00:00\\s+Ocorrência sem descrição \\(código 999\\)\\s+Não será enviada`));
    assert.match(await linhas.nth(1).innerText(), new RegExp(`${hoje} 02:05:00\\s+Porta do gabinete aberta \\(código 4\\)\\s+Pendente`));
    assert.match(await linhas.nth(2).innerText(), new RegExp(`${hoje} 01:55:00\\s+Falha no laço indutivo \\(código 2\\)\\s+Pendente`));

    const proxima = pagina.getByRole("button", { name: "Próxima página" });
    const anterior = pagina.getByRole("button", { name: "Página anterior" });
    assert.equal(await anterior.isDisabled(), true);
    await proxima.click();
    await pagina.getByRole("cell", { name: `${hoje} 00:05:00` }).waitFor();
    assert.equal(await pagina.locator("#pagina-info").innerText(), "Página 2");
    assert.equal(await linhas.count(), 4);
    assert.match(await linhas.last().innerText(), /00:05:00\s+Porta do gabinete aberta \(código 4\)\s+Entregue/);
    assert.equal(await proxima.isDisabled(), true);
    assert.equal(await pagina.getByRole("cell", { name: /Falta de energia/ }).count(), 0);
    await semRolagemHorizontal(ctx, "ocorrencias");

    // Kind and delivery: loop failures already delivered.
    await pagina.getByLabel("Tipo").selectOption("2");
    await pagina.getByLabel("Envio à central").selectOption("enviada");
    await pagina.getByRole("button", { name: "Buscar ocorrências" }).click();
    await pagina.locator("#pagina-info", { hasText: "Página 1" }).waitFor();
    await pagina.waitForFunction(() => document.querySelectorAll("#ocorrencias-corpo tr").length === 1);
    assert.match(await linhas.first().innerText(), new RegExp(`${hoje} 00:15:00\\s+Falha no laço indutivo \\(código 2\\)\\s+Entregue`));

    // Pending events yesterday: none.
    await pagina.getByLabel("Tipo").selectOption("");
    await pagina.getByLabel("Envio à central").selectOption("pendente");
    const ontem = sql("SELECT CURDATE() - INTERVAL 1 DAY");
    await pagina.getByLabel("De", { exact: true }).fill(ontem + "T00:00");
    await pagina.getByLabel("Até", { exact: true }).fill(ontem + "T23:59");
    await pagina.getByRole("button", { name: "Buscar ocorrências" }).click();
    await pagina.getByRole("cell", { name: "Nenhuma ocorrência com este filtro." }).waitFor();

    // A period that ends before it starts is refused on the page.
    await pagina.getByLabel("Até", { exact: true }).fill(ontem + "T00:00");
    await pagina.getByLabel("De", { exact: true }).fill(ontem + "T01:00");
    await pagina.getByRole("button", { name: "Buscar ocorrências" }).click();
    assert.equal(await pagina.locator("#filtro-erro").innerText(), "O fim do período vem antes do início.");
  });

  teste("painel: envio à central em vermelho quando falha ou está parado", async (ctx) => {
    const { pagina, base, assert, entrar } = ctx;
    sql("DELETE FROM saude_envio; INSERT INTO saude_envio (tarefa, intervalo_segundos, ultimo_sucesso, ultima_falha, erro, falhou, pendentes, atualizado_em) VALUES " +
      "('status', 60, NOW() - INTERVAL 20 SECOND, NULL, NULL, 0, 0, NOW()), " +
      "('eventos', 120, NULL, NOW(), 'POST http://127.0.0.1:9/api/eventos: Could not connect to server', 1, 7, NOW()), " +
      "('amostras', 300, NOW() - INTERVAL 15 MINUTE, NOW() - INTERVAL 20 MINUTE, 'API retornou erro 500: <b>fora</b>', 0, 3, NOW())");
    await entrar();
    await pagina.goto(base + "/dashboard");
    const resumo = pagina.locator("#envio-resumo");
    await resumo.filter({ hasText: "Falha no envio à central" }).waitFor();
    assert.equal(await resumo.innerText(), "Falha no envio à central: Ocorrências, Amostras.");

    const status = pagina.locator("#envio-status");
    const eventos = pagina.locator("#envio-eventos");
    const amostras = pagina.locator("#envio-amostras");
    assert.equal(await status.evaluate((e) => e.classList.contains("falhando")), false);
    assert.match(await status.innerText(), /Funcionando/);
    assert.equal(await eventos.evaluate((e) => e.classList.contains("falhando")), true);
    assert.match(await eventos.innerText(), /Falhou na última tentativa/);
    assert.match(await eventos.innerText(), /Último sucesso\s+nunca/);
    assert.match(await eventos.innerText(), /Pendentes\s+7/);
    assert.match(await eventos.innerText(), /Could not connect to server/);
    assert.equal(await amostras.evaluate((e) => e.classList.contains("falhando")), true);
    assert.match(await amostras.innerText(), /Sem envio há mais de 10 minutos/);
    assert.match(await amostras.innerText(), /API retornou erro 500: <b>fora<\/b>/);
    // Red is a colour different from a healthy tile's, not only a word.
    const cor = (l) => l.evaluate((e) => getComputedStyle(e).borderLeftColor);
    assert.notEqual(await cor(eventos), await cor(status));
    await semRolagemHorizontal(ctx, "painel-envio");

    // The uploader delivers again: the next refresh turns the tiles back.
    sql("UPDATE saude_envio SET ultimo_sucesso = NOW(), falhou = 0, pendentes = 0");
    await resumo.filter({ hasText: "O envio à central está funcionando." }).waitFor({ timeout: 20_000 });
    assert.equal(await eventos.evaluate((e) => e.classList.contains("falhando")), false);
    sql("DELETE FROM saude_envio");
  });
}
