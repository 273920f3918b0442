// The dashboard's lane tiles: one state per tile in one colour, the
// collector's loop judgement and the lane's activity folded together by
// precedence (a table of cases against the state function, and the tiles as
// drawn from the real database), the headline naming every failing lane, and
// the base board's loop event shown for the whole station.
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
  teste("painel: um estado por faixa, com uma cor, e o resumo nomeia todas as faixas em falha", async (ctx) => {
    const { pagina, assert, entrar, captura } = ctx;
    sql("TRUNCATE TABLE leituras_trafego; DELETE FROM faixas_configuracao; DELETE FROM saude_faixas; DELETE FROM eventos_sistema WHERE codigo_evento IN (2, 3);" +
      "INSERT INTO faixas_configuracao (numero_faixa, esta_ativa) VALUES (3, 0);" +
      // 1: counting, but the collector says its loop chatters; 2: the loops are fine but nothing
      // passed for 20 minutes; 3: off (its stale complaint does not matter); 4: locked on;
      // 5: counting, judgement stale; 6 to 8: counting, no judgement.
      "INSERT INTO leituras_trafego (numero_faixa, tempo_velocidade_ms, tempo_ocupacao_ms, data_hora_registro) VALUES" +
      " (1, 100, 100, NOW()), (2, 100, 100, NOW() - INTERVAL 20 MINUTE), (4, 100, 100, NOW() - INTERVAL 20 MINUTE)," +
      " (5, 100, 100, NOW()), (6, 100, 100, NOW()), (7, 100, 100, NOW()), (8, 100, 100, NOW());" +
      "INSERT INTO saude_faixas (numero_faixa, estado, desde, atualizado_em) VALUES" +
      " (1, 'tagarela', '2026-03-10 12:01:00', NOW()), (2, 'ok', '2026-03-10 08:00:00', NOW())," +
      " (3, 'sem passagens', '2026-03-10 08:00:00', NOW()), (4, 'travado', '2026-03-10 07:30:00', NOW())," +
      " (5, 'tagarela', '2026-03-10 08:00:00', NOW() - INTERVAL 20 MINUTE);" +
      "INSERT INTO eventos_sistema (id_mensagem, codigo_evento, data_hora_registro) VALUES (1, 3, '2026-03-10 09:00:00'), (2, 2, '2026-03-10 09:30:00')");
    await entrar();
    const faixa = (n) => pagina.locator("#faixa-" + n);
    await faixa(1).getByText("Laço tagarela").waitFor();
    const esperado = {
      1: ["Laço tagarela", "alerta", "faixa-falha", "Segundo o coletor, desde 10/03 12:01"],
      2: ["Sem passagem recente", "alerta", "faixa-atrasada", "Nenhum veículo há mais de 5 minutos"],
      3: ["Desativada", "neutro", "faixa-inativa", "Faixa desativada na configuração"],
      4: ["Laço travado", "alerta", "faixa-falha", "Segundo o coletor, desde 10/03 07:30"],
      5: ["Contando", "ok", "faixa-ok", null],
      6: ["Contando", "ok", "faixa-ok", "Laços: sem avaliação do coletor"],
    };
    for (const [n, [rotulo, tipo, classe, motivo]] of Object.entries(esperado)) {
      const estados = faixa(n).locator(".estado");
      assert.equal(await estados.count(), 1, `faixa ${n}: um só rótulo`);
      assert.equal(await estados.innerText(), rotulo, `faixa ${n}`);
      assert.ok(await estados.evaluate((e, t) => e.classList.contains("estado-" + t), tipo), `faixa ${n}: cor ${tipo}`);
      const classes = await faixa(n).getAttribute("class");
      assert.equal(classes.split(/\s+/).filter((c) => /^faixa-/.test(c)).join(" "), classe, `faixa ${n}: a borda tem a mesma cor`);
      const textoMotivo = await faixa(n).locator(".faixa-motivo").innerText();
      if (motivo) assert.equal(textoMotivo, motivo, `faixa ${n}`);
      // Nothing on a tile contradicts its state.
      const texto = await faixa(n).innerText();
      if (tipo === "alerta") assert.ok(!/Contando|sem falha/.test(texto), `faixa ${n}: ${texto}`);
      if (tipo === "ok") assert.ok(!/tagarela|travado|Sem passagem recente/.test(texto), `faixa ${n}: ${texto}`);
    }
    assert.match(await faixa(5).locator(".faixa-motivo").innerText(), /^Laços: avaliação desatualizada \(\d\d\/\d\d \d\d:\d\d\)$/);
    assert.equal(await pagina.locator("#faixas-resumo").innerText(),
      "Atenção: a faixa 4 está com laço travado; a faixa 1 está com laço tagarela; a faixa 2 está sem passagem recente.");
    assert.equal(await pagina.locator("#aviso-laco").innerText(),
      "Placa base: Falha no laço indutivo em 10/03 09:30 (a placa não informa a faixa)");
    await captura("painel-saude-faixas");
  });

  teste("painel: tabela de estados de saúde → um rótulo e uma cor", async (ctx) => {
    const { pagina, assert, entrar } = ctx;
    await entrar();
    await pagina.waitForFunction(() => window.Estacao && typeof window.Estacao.estadoFaixa === "function");
    const ATUAL = (estado) => ({ numero_faixa: 1, estado, desde: "2026-03-10 12:01:00", atualizado_em: "2026-03-10 12:05:00", atual: true });
    const VELHA = (estado) => ({ ...ATUAL(estado), atual: false });
    const SEM = { numero_faixa: 1, estado: null, desde: null, atualizado_em: null, atual: false };
    const ok = { numero_faixa: 1, esta_ativa: 1, atrasada: false, data_hora_registro: "12:00:00" };
    const parada = { ...ok, atrasada: true };
    const nunca = { ...ok, atrasada: true, data_hora_registro: "Sem passagens" };
    const desligada = { ...ok, esta_ativa: 0, atrasada: false };
    const outra = { ...ok, esta_ativa: 2 };
    // [activity, judgement, label, colour, failure]
    const casos = [
      [ok, ATUAL("ok"), "Contando", "ok", false],
      [ok, undefined, "Contando", "ok", false],
      [ok, SEM, "Contando", "ok", false],
      [ok, VELHA("tagarela"), "Contando", "ok", false],
      [ok, ATUAL("tagarela"), "Laço tagarela", "alerta", true],
      [ok, ATUAL("travado"), "Laço travado", "alerta", true],
      [ok, ATUAL("sem passagens"), "Laço sem detecções", "alerta", true],
      [ok, ATUAL("sem variação"), "Leituras sem variação", "alerta", true],
      [ok, ATUAL("desconhecido"), "Laço: desconhecido", "alerta", true],
      [parada, ATUAL("ok"), "Sem passagem recente", "alerta", true],
      [parada, VELHA("travado"), "Sem passagem recente", "alerta", true],
      [parada, ATUAL("travado"), "Laço travado", "alerta", true],
      [nunca, SEM, "Sem passagem recente", "alerta", true],
      [desligada, ATUAL("tagarela"), "Desativada", "neutro", false],
      [outra, ATUAL("travado"), "Desativada", "neutro", false],
    ];
    const obtidos = await pagina.evaluate((casos) => casos.map(([p, s]) => window.Estacao.estadoFaixa(p, s)), casos);
    casos.forEach(([p, s, rotulo, tipo, falha], i) => {
      const e = obtidos[i];
      const nome = `caso ${i}: ${JSON.stringify(p)} + ${JSON.stringify(s)}`;
      assert.equal(e.rotulo, rotulo, nome);
      assert.equal(e.tipo, tipo, nome);
      assert.equal(e.falha, falha, nome);
      assert.equal(e.classe.startsWith("faixa-"), true, nome);
      // The tile's border follows the label's colour.
      assert.equal({ ok: "faixa-ok", neutro: "faixa-inativa", alerta: e.classe === "faixa-atrasada" ? "faixa-atrasada" : "faixa-falha" }[tipo], e.classe, nome);
      if (falha) assert.ok(!/sem falha/.test(e.motivo), nome);
    });

    const resumos = await pagina.evaluate(() => {
      const E = window.Estacao;
      const ok = { esta_ativa: 1, atrasada: false, data_hora_registro: "12:00:00" };
      const at = (estado) => ({ estado, atual: true, desde: "2026-03-10 12:01:00" });
      const lista = (pares) => pares.map(([n, p, s]) => ({ numero: n, estado: E.estadoFaixa(p, s) }));
      return [
        E.resumoFaixas(lista([[1, ok], [2, ok]])),
        E.resumoFaixas(lista([[1, ok], [2, { ...ok, esta_ativa: 0 }]])),
        E.resumoFaixas(lista([[1, { ...ok, esta_ativa: 0 }]])),
        E.resumoFaixas(lista([[1, ok, at("tagarela")], [2, ok]])),
        E.resumoFaixas(lista([[1, { ...ok, atrasada: true }], [2, ok, at("tagarela")], [3, ok, at("tagarela")], [5, { ...ok, atrasada: true }], [6, ok, at("sem variação")]])),
      ];
    });
    assert.deepEqual(resumos, [
      "Todas as 2 faixas estão contando.",
      "A única faixa ativa está contando.",
      "Nenhuma faixa ativa.",
      "Atenção: a faixa 1 está com laço tagarela.",
      "Atenção: as faixas 2 e 3 estão com laço tagarela; a faixa 6 está com leituras sem variação; as faixas 1 e 5 estão sem passagem recente.",
    ]);
  });
}
