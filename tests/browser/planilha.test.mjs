// The samples page's export format choice in a real browser: "Planilha
// (pt-BR)" downloads both exports in the spreadsheet format, the default
// stays the standard CSV.
//
// Needs from the runner, besides WEB_URL: the site's database (DB_HOST,
// DB_PORT, DB_USER, DB_PASS, DB_NAME) and its samples directory (AMOSTRAS_PATH).
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";

function sql(texto) {
  const { DB_HOST, DB_PORT, DB_USER, DB_PASS, DB_NAME } = process.env;
  if (!DB_PORT || !DB_NAME) throw new Error("o executor precisa passar DB_HOST, DB_PORT, DB_USER, DB_PASS e DB_NAME do banco do site");
  return execFileSync("mariadb", ["--no-defaults", "--protocol=tcp", "-h", DB_HOST || "127.0.0.1", "-P", DB_PORT,
    "-u", DB_USER || "estacao", "-p" + (DB_PASS || ""), "-N", "-B", DB_NAME, "-e", texto], { encoding: "utf8" }).trim();
}

async function baixar(pagina, acao) {
  const [download] = await Promise.all([pagina.waitForEvent("download", { timeout: 30_000 }), acao()]);
  return { nome: download.suggestedFilename(), bytes: readFileSync(await download.path()) };
}

export default function (teste) {
  teste("amostras: formato de exportação padrão e planilha (pt-BR)", async (ctx) => {
    const { pagina, base, assert, entrar } = ctx;
    sql("TRUNCATE TABLE amostras_geradas; TRUNCATE TABLE leituras_trafego; DELETE FROM faixas_configuracao;" +
      "INSERT INTO faixas_configuracao (numero_faixa, esta_ativa, distancia_laco_cm) VALUES (1, 1, 300), (2, 1, 400);" +
      "INSERT INTO amostras_geradas (nome_arquivo, data_hora_janela, enviado_servidor) VALUES ('vazio', '2024-05-17 10:15:00', 1);" +
      "INSERT INTO leituras_trafego (numero_faixa, tempo_velocidade_ms, tempo_ocupacao_ms, quantidade_eixos, data_hora_registro)" +
      " VALUES (1, 130, 300, 2, '2024-05-17 08:30:05')");
    await entrar();
    await pagina.goto(base + "/amostras");
    await pagina.getByLabel("De", { exact: true }).fill("2024-05-17T00:00");
    await pagina.getByLabel("Até", { exact: true }).fill("2024-05-17T23:59");
    assert.equal(await pagina.getByLabel("CSV padrão").isChecked(), true);

    const padrao = await baixar(pagina, () => pagina.getByRole("button", { name: "CSV por veículo" }).click());
    assert.equal(padrao.nome, "passagens_20240517-0000_20240517-2359.csv");
    assert.match(padrao.bytes.toString("utf8"), /^id,data_hora_registro,/);
    assert.match(padrao.bytes.toString("utf8"), /,2024-05-17 08:30:05,1,83\.08,692\.3,/);

    await pagina.getByLabel("Planilha (pt-BR)").check();
    const veiculos = await baixar(pagina, () => pagina.getByRole("button", { name: "CSV por veículo" }).click());
    assert.equal(veiculos.nome, "passagens_20240517-0000_20240517-2359_planilha.csv");
    assert.deepEqual([...veiculos.bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf]);
    const texto = veiculos.bytes.toString("utf8").slice(1);
    assert.match(texto, /^Id;Data e hora;Faixa;Velocidade \(km\/h\);Comprimento \(cm\);Categoria;/);
    assert.match(texto, /;17\/05\/2024 08:30:05;1;83,08;692,3;/);

    const janelas = await baixar(pagina, () => pagina.getByRole("link", { name: "CSV por janela e faixa" }).click());
    assert.equal(janelas.nome, "amostras_20240517-0000_20240517-2359_planilha.csv");
    const linhas = janelas.bytes.toString("utf8").slice(1).split("\r\n");
    assert.match(linhas[0], /^Início da janela;Arquivo;Faixa;Veículos \(total\);Motocicleta, 0 a 250 cm \(veículos\);/);
    // The window without passages: a row of zeros per active lane.
    assert.match(linhas[1], /^17\/05\/2024 10:15:00;vazio;1;0;0;/);
    assert.match(linhas[2], /^17\/05\/2024 10:15:00;vazio;2;0;0;.*;sem passagens na janela;ok$/);
    assert.equal(linhas[3], "");
  });
}
