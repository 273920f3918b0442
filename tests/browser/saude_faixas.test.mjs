// The dashboard's lane health: the collector's state under each active lane,
// stale and missing states told apart, and the base board's loop event shown
// for the whole station. Real site, real database, Debian's chromium.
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

export default function (teste) {
  teste("painel: saúde dos laços por faixa e evento de laço da placa", async (ctx) => {
    const { pagina, assert, entrar, captura } = ctx;
    sql("TRUNCATE TABLE leituras_trafego; DELETE FROM faixas_configuracao; DELETE FROM saude_faixas; DELETE FROM eventos_sistema WHERE codigo_evento IN (2, 3);" +
      "INSERT INTO faixas_configuracao (numero_faixa, esta_ativa) VALUES (3, 0);" +
      "INSERT INTO saude_faixas (numero_faixa, estado, desde, atualizado_em) VALUES" +
      " (1, 'tagarela', '2026-03-10 12:01:00', NOW()), (2, 'ok', '2026-03-10 08:00:00', NOW() - INTERVAL 20 MINUTE)," +
      " (3, 'sem passagens', '2026-03-10 08:00:00', NOW()), (5, 'ok', '2026-03-10 08:00:00', NOW());" +
      "INSERT INTO eventos_sistema (id_mensagem, codigo_evento, data_hora_registro) VALUES (1, 3, '2026-03-10 09:00:00'), (2, 2, '2026-03-10 09:30:00')");
    await entrar();
    const saude = (n) => pagina.locator("#faixa-" + n + " .faixa-saude");
    await saude(1).waitFor();
    assert.equal(await saude(1).innerText(), "Laço tagarela desde 10/03 12:01");
    assert.ok(await saude(1).locator(".estado-alerta").count() === 1, "a failing lane is in the alert colour");
    assert.match(await saude(2).innerText(), /^Laços: avaliação desatualizada \(\d\d\/\d\d \d\d:\d\d\)$/);
    assert.equal(await saude(4).innerText(), "Laços: sem avaliação do coletor");
    assert.equal(await saude(5).innerText(), "Laços sem falha");
    assert.equal(await saude(3).count(), 0, "a lane that is off has no health line");
    assert.equal(await pagina.locator("#aviso-laco").innerText(),
      "Placa base: Falha no laço indutivo em 10/03 09:30 (a placa não informa a faixa)");
    // The stale-lane marking of the lane list is still there beside it.
    await pagina.locator("#faixa-1").getByText("Sem passagem recente").waitFor();
    await captura("painel-saude-faixas");
  });
}
