// The lanes page's set-up in a real browser: a save the database refuses
// part-way keeps every lane as it was and says so, and the calibration aid
// turns a test vehicle's passages and known speed into a loop distance, shows
// its effect, fills it in unsaved and saves it with the rest.
//
// Needs the database variables of paginas.test.mjs (DB_HOST, DB_PORT, DB_USER,
// DB_PASS, DB_NAME).
import { execFileSync } from "node:child_process";

function sql(texto) {
  const { DB_HOST, DB_PORT, DB_USER, DB_PASS, DB_NAME } = process.env;
  if (!DB_PORT || !DB_NAME) throw new Error("o executor precisa passar DB_HOST, DB_PORT, DB_USER, DB_PASS e DB_NAME do banco do site");
  return execFileSync("mariadb", ["--no-defaults", "--protocol=tcp", "-h", DB_HOST || "127.0.0.1", "-P", DB_PORT,
    "-u", DB_USER || "estacao", "-p" + (DB_PASS || ""), "-N", "-B", DB_NAME, "-e", texto], { encoding: "utf8" }).trim();
}

const distancias = () =>
  sql("SELECT COALESCE(GROUP_CONCAT(CONCAT(numero_faixa, ':', distancia_laco_cm) ORDER BY numero_faixa), '') FROM faixas_configuracao");

export default function (teste) {
  teste("faixas: o banco recusa uma faixa no meio e nenhuma é gravada", async (ctx) => {
    const { pagina, base, assert, entrar } = ctx;
    // The database itself refuses lane 6, after lanes 1 to 5 went in.
    sql("DELETE FROM faixas_configuracao; INSERT INTO faixas_configuracao VALUES (1, 1, 400, 0, 0);" +
      "ALTER TABLE faixas_configuracao ADD CONSTRAINT recusa_faixa_6 CHECK (numero_faixa <> 6)");
    try {
      await entrar();
      await pagina.goto(base + "/faixas");
      await pagina.locator("#linha-faixa-8").waitFor();
      await pagina.getByLabel("Distância entre laços da faixa 1 (cm)").fill("480");
      await pagina.getByRole("button", { name: "Salvar todas as faixas" }).click();
      await pagina.locator("#faixas-mensagem", { hasText: "Nenhuma faixa foi salva." }).waitFor();
      assert.equal(distancias(), "1:400");
      assert.equal(await pagina.locator("#linha-faixa-1 [role=status]").innerText(), "Não salva");
      // What was typed is still there to try again.
      assert.equal(await pagina.getByLabel("Distância entre laços da faixa 1 (cm)").inputValue(), "480");
    } finally {
      sql("ALTER TABLE faixas_configuracao DROP CONSTRAINT IF EXISTS recusa_faixa_6; DELETE FROM faixas_configuracao");
    }
  });

  teste("faixas: calibrar a distância com um veículo de velocidade conhecida", async (ctx) => {
    const { pagina, base, assert, entrar, captura } = ctx;
    // Lane 2 is set to 400 cm but its loops are 450 cm apart: the test vehicle
    // at 60 km/h takes about 270 ms between them; a truck passed in between.
    sql("DELETE FROM faixas_configuracao; TRUNCATE TABLE leituras_trafego;" +
      "INSERT INTO faixas_configuracao VALUES (2, 1, 400, 0, 1);" +
      "INSERT INTO leituras_trafego (numero_faixa, tempo_velocidade_ms, tempo_ocupacao_ms, data_hora_registro) VALUES" +
      " (2, 270, 300, NOW() - INTERVAL 4 MINUTE), (2, 150, 900, NOW() - INTERVAL 3 MINUTE)," +
      " (2, 268, 290, NOW() - INTERVAL 2 MINUTE), (2, 272, 310, NOW() - INTERVAL 1 MINUTE), (3, 270, 300, NOW())");
    const testeIds = sql("SELECT GROUP_CONCAT(id ORDER BY id) FROM leituras_trafego WHERE numero_faixa = 2 AND tempo_velocidade_ms > 200").split(",");
    await entrar();
    await pagina.goto(base + "/faixas");
    await pagina.locator("#linha-faixa-8").waitFor();
    await pagina.getByLabel("Faixa", { exact: true }).selectOption("2");
    await pagina.getByRole("button", { name: "Carregar passagens recentes" }).click();
    await pagina.locator("#calibrar-corpo tr").first().waitFor();
    assert.equal(await pagina.locator("#calibrar-corpo tr").count(), 4, "lane 2's passages only");
    assert.match(await pagina.locator("#calibrar-corpo").innerText(), /53,3/);

    // Nothing ticked, or no speed: said before asking.
    await pagina.getByRole("button", { name: "Calcular distância" }).click();
    assert.match(await pagina.locator("#calibrar-erro").innerText(), /precisa ser um número inteiro maior que zero/);
    await pagina.getByLabel("Velocidade conhecida (km/h)").fill("60");
    await pagina.getByRole("button", { name: "Calcular distância" }).click();
    assert.equal(await pagina.locator("#calibrar-erro").innerText(), "Marque ao menos uma passagem do veículo de teste.");

    for (const id of testeIds) await pagina.locator("#passagem-" + id).check();
    await pagina.getByRole("button", { name: "Calcular distância" }).click();
    await pagina.locator("#calibrar-sugestao", { hasText: "450 cm" }).waitFor();
    assert.equal(await pagina.locator("#calibrar-sugestao").innerText(),
      "Distância sugerida para a faixa 2: 450 cm (hoje as velocidades usam 400 cm).");
    assert.equal(await pagina.locator("#calibrar-aviso").isVisible(), false);
    const efeito = await pagina.locator("#calibrar-efeito tr").allInnerTexts();
    assert.equal(efeito.length, 3);
    // The 270 ms passage reads 53.3 km/h now and the known 60 km/h with 450 cm.
    assert.ok(efeito.some((r) => /53,3 km\/h\s+60,0 km\/h/.test(r)), efeito.join(" | "));
    await captura("faixas-calibrar");

    // Ticking the truck too: the passages disagree, and the page says so.
    const caminhao = pagina.locator("#passagem-" + sql("SELECT id FROM leituras_trafego WHERE tempo_velocidade_ms = 150"));
    await caminhao.check();
    await pagina.getByRole("button", { name: "Calcular distância" }).click();
    await pagina.locator("#calibrar-aviso", { hasText: "discordam" }).waitFor();
    await caminhao.uncheck();
    await pagina.getByRole("button", { name: "Calcular distância" }).click();
    await pagina.locator("#calibrar-sugestao", { hasText: "450 cm" }).waitFor();

    // "Use" fills the lane in, unsaved; the bulk save stores it.
    await pagina.getByRole("button", { name: "Usar 450 cm na faixa 2" }).click();
    assert.equal(await pagina.getByLabel("Distância entre laços da faixa 2 (cm)").inputValue(), "450");
    assert.equal(await pagina.locator("#linha-faixa-2 [role=status]").innerText(), "Alterada, não salva");
    assert.equal(distancias(), "2:400");
    await pagina.getByRole("button", { name: "Salvar todas as faixas" }).click();
    await pagina.locator("#linha-faixa-2 [role=status]", { hasText: "Faixa 2: atualizada" }).waitFor();
    assert.equal(sql("SELECT distancia_laco_cm FROM faixas_configuracao WHERE numero_faixa = 2"), "450");

    for (const largura of [390, 1280]) {
      await pagina.setViewportSize({ width: largura, height: 800 });
      const l = await pagina.evaluate(() => document.documentElement.scrollWidth);
      assert.ok(l <= largura, `faixas at ${largura}px is ${l}px wide`);
      await captura("faixas-calibrar-" + largura);
    }
    sql("DELETE FROM faixas_configuracao; TRUNCATE TABLE leituras_trafego");
  });
}
