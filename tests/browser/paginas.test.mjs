// The dashboard, samples, lanes, configuration, network and system pages in a
// real browser, over the real site and database.
//
// Needs from the runner, besides WEB_URL: the database the site uses (DB_HOST,
// DB_PORT, DB_USER, DB_PASS, DB_NAME) to place passages and windows, and
// SUDO_REGISTRO, the file a fake `sudo` first in the site's PATH appends its
// arguments to (the restart is only ever requested against that fake).
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";

function sql(texto) {
  const { DB_HOST, DB_PORT, DB_USER, DB_PASS, DB_NAME } = process.env;
  if (!DB_PORT || !DB_NAME) throw new Error("o executor precisa passar DB_HOST, DB_PORT, DB_USER, DB_PASS e DB_NAME do banco do site");
  return execFileSync("mariadb", ["--no-defaults", "--protocol=tcp", "-h", DB_HOST || "127.0.0.1", "-P", DB_PORT,
    "-u", DB_USER || "estacao", "-p" + (DB_PASS || ""), "-N", "-B", DB_NAME, "-e", texto], { encoding: "utf8" }).trim();
}

async function semRolagemHorizontal(pagina, assert, largura, nome) {
  const l = await pagina.evaluate(() => document.documentElement.scrollWidth);
  assert.ok(l <= largura, `${nome} at ${largura}px is ${l}px wide`);
}

// Screenshots at phone and desktop width, checking that nothing scrolls sideways.
async function capturarLarguras(ctx, nome, prontaEm) {
  const { pagina, assert, captura } = ctx;
  for (const largura of [360, 1280]) {
    await pagina.setViewportSize({ width: largura, height: 800 });
    if (prontaEm) await prontaEm();
    await semRolagemHorizontal(pagina, assert, largura, nome);
    await captura(`${nome}-${largura}`);
  }
  await pagina.setViewportSize({ width: 1280, height: 800 });
}

export default function (teste) {
  teste("painel: carga, amostra mais recente e faixas silenciosas marcadas", async (ctx) => {
    const { pagina, base, assert, entrar } = ctx;
    sql("TRUNCATE TABLE leituras_trafego; DELETE FROM faixas_configuracao; DELETE FROM saude_faixas; TRUNCATE TABLE amostras_geradas;" +
      "INSERT INTO faixas_configuracao (numero_faixa, esta_ativa) VALUES (3, 0);" +
      "INSERT INTO leituras_trafego (numero_faixa, tempo_velocidade_ms, tempo_ocupacao_ms, data_hora_registro) VALUES" +
      " (1, 100, 100, NOW()), (2, 100, 100, NOW() - INTERVAL 400 SECOND), (4, 100, 100, NOW()), (5, 100, 100, NOW())," +
      " (6, 100, 100, NOW()), (7, 100, 100, NOW()), (8, 100, 100, NOW());" +
      "INSERT INTO amostras_geradas (nome_arquivo, data_hora_janela, enviado_servidor) VALUES" +
      " ('20240517_0815_0830.json', '2024-05-17 08:15:00', 0), ('vazio', '2024-05-17 08:30:00', 1)");
    await entrar();
    assert.equal(new URL(pagina.url()).pathname, "/dashboard");

    const faixa = (n) => pagina.locator("#faixa-" + n);
    await faixa(2).getByText("Sem passagem recente").waitFor();
    assert.equal(await pagina.locator(".faixas > li").count(), 8);
    assert.match(await faixa(1).innerText(), /Contando/);
    assert.match(await faixa(1).locator(".faixa-hora").innerText(), /^\d\d:\d\d:\d\d$/);
    assert.match(await faixa(3).innerText(), /Desativada/);
    assert.ok(await faixa(2).evaluate((e) => e.classList.contains("faixa-atrasada")), "overdue lane has its colour too");
    assert.equal(await pagina.locator("#faixas-resumo").innerText(), "Atenção: a faixa 2 está sem passagem recente.");

    await pagina.waitForFunction(() => /%$/.test(document.getElementById("valor-ram").textContent));
    for (const id of ["valor-cpu", "valor-ram", "valor-disk"]) {
      assert.match(await pagina.locator("#" + id).innerText(), /^\d{1,3},\d%$/);
    }
    assert.equal(await pagina.locator("#amostra-janela").innerText(), "2024-05-17 08:30:00");
    assert.match(await pagina.locator("#amostra-arquivo").innerText(), /^vazio/);
    assert.equal(await pagina.locator("#amostra-envio").innerText(), "Entregue à central");
    await capturarLarguras(ctx, "painel");

    // A failed refresh keeps the last values, marked as stale, and says so.
    const alturaAntes = await pagina.locator("#bloco-faixas .faixas").evaluate((e) => e.getBoundingClientRect().height);
    await pagina.route("**/api/metrics/passagem", (rota) => rota.fulfill({ status: 500, contentType: "text/plain; charset=utf-8", body: "Falha de teste\n" }));
    await pagina.locator("#bloco-faixas.desatualizado").waitFor({ timeout: 20_000 });
    assert.match(await pagina.locator("#painel-mensagem").innerText(), /faixas: .*\(código 500\)/);
    assert.match(await pagina.locator("#bloco-faixas .aviso-desatualizado").innerText(), /^Valores de \d\d:\d\d:\d\d/);
    assert.match(await faixa(2).innerText(), /Sem passagem recente/);
    const alturaDepois = await pagina.locator("#bloco-faixas .faixas").evaluate((e) => e.getBoundingClientRect().height);
    assert.equal(alturaDepois, alturaAntes, "the lane grid keeps its size");
    await pagina.unroute("**/api/metrics/passagem");
    await pagina.waitForFunction(() => !document.getElementById("bloco-faixas").classList.contains("desatualizado"), null, { timeout: 20_000 });
    assert.equal(await pagina.locator("#painel-mensagem").isVisible(), false);
  });

  teste("faixas: todas as da placa, cadastradas ou não, editadas no lugar e salvas de uma vez", async (ctx) => {
    const { pagina, base, assert, entrar } = ctx;
    sql("DELETE FROM faixas_configuracao; INSERT INTO faixas_configuracao VALUES (1, 1, 400, 0, 1), (2, 2, 380, 0, 0)");
    await entrar();
    await pagina.goto(base + "/faixas");
    await pagina.locator("#linha-faixa-8").waitFor();
    assert.deepEqual(await pagina.locator("#faixas-corpo tr").evaluateAll((l) => l.map((tr) => tr.id)),
      [1, 2, 3, 4, 5, 6, 7, 8].map((n) => "linha-faixa-" + n));
    // A stored value other than 0/1 stays as it is.
    assert.equal(await pagina.getByLabel("Faixa 2 ativa").inputValue(), "2");
    // A lane without a row is marked, with the distance its speeds are using.
    assert.match(await pagina.locator("#linha-faixa-5").innerText(), /não cadastrada[\s\S]*padrão de 400 cm/);
    assert.equal(await pagina.getByLabel("Distância entre laços da faixa 5 (cm)").inputValue(), "400");
    assert.ok(!/não cadastrada/.test(await pagina.locator("#linha-faixa-1").innerText()));

    // Whole numbers only, checked before sending.
    let pedidos = 0;
    pagina.on("request", (r) => { if (r.method() === "POST" && r.url().includes("/api/faixas/")) pedidos++; });
    await pagina.getByLabel("Distância entre laços da faixa 5 (cm)").fill("450");
    const distancia = pagina.getByLabel("Distância entre laços da faixa 1 (cm)");
    await distancia.fill("4,5");
    await pagina.getByRole("button", { name: "Salvar todas as faixas" }).click();
    assert.equal(await pagina.locator("#linha-faixa-1 [role=status]").innerText(), "Use um número inteiro");
    assert.equal(await distancia.getAttribute("aria-invalid"), "true");
    assert.match(await pagina.locator("#faixas-mensagem").innerText(), /^Nenhuma faixa foi salva\. Faixa 1:/);
    assert.equal(pedidos, 0);
    assert.equal(sql("SELECT COUNT(*) FROM faixas_configuracao"), "2");

    await distancia.fill("520");
    await pagina.getByLabel("Faixa 1 ativa").selectOption("0");
    await pagina.getByRole("button", { name: "Salvar todas as faixas" }).click();
    await pagina.locator("#linha-faixa-1 [role=status]", { hasText: "Faixa 1: atualizada" }).waitFor();
    assert.equal(await pagina.locator("#linha-faixa-5 [role=status]").innerText(), "Faixa 5: inserida");
    assert.equal(await pagina.locator("#faixas-mensagem").innerText(), "Todas as 8 faixas foram salvas.");
    assert.equal(pedidos, 1, "one request saves them all");
    assert.equal(sql("SELECT CONCAT_WS(',', esta_ativa, distancia_laco_cm, faixa_virtual, sentido_fluxo) FROM faixas_configuracao WHERE numero_faixa = 1"), "0,520,0,1");
    assert.equal(sql("SELECT GROUP_CONCAT(CONCAT(numero_faixa, ':', distancia_laco_cm) ORDER BY numero_faixa) FROM faixas_configuracao"),
      "1:520,2:380,3:400,4:400,5:450,6:400,7:400,8:400");

    await capturarLarguras(ctx, "faixas");
    await pagina.reload();
    await pagina.locator("#linha-faixa-8").waitFor();
    assert.equal(await pagina.getByLabel("Distância entre laços da faixa 1 (cm)").inputValue(), "520");
    assert.equal(await pagina.getByLabel("Faixa 1 ativa").inputValue(), "0");
    assert.equal(await pagina.locator("#faixas-corpo .faixa-nao-cadastrada").count(), 0);
  });

  teste("amostras: hoje por padrão, dez por página, anterior e próxima", async (ctx) => {
    const { pagina, base, assert, entrar } = ctx;
    // 25 windows today, 15 minutes apart from 00:00; one yesterday.
    const valores = [];
    for (let i = 0; i < 25; i++) valores.push(`('j${i}.json', TIMESTAMP(CURDATE()) + INTERVAL ${15 * i} MINUTE, ${i % 2})`);
    sql("TRUNCATE TABLE amostras_geradas; INSERT INTO amostras_geradas (nome_arquivo, data_hora_janela, enviado_servidor) VALUES " +
      valores.join(",") + ", ('ontem.json', TIMESTAMP(CURDATE()) - INTERVAL 1 MINUTE, 1)");
    const hoje = sql("SELECT CURDATE()");
    await entrar();
    await pagina.goto(base + "/amostras");
    const linhas = pagina.locator("#amostras-corpo tr");
    await pagina.getByRole("cell", { name: "j24.json" }).waitFor();
    assert.equal(await pagina.getByLabel("De", { exact: true }).inputValue(), hoje + "T00:00");
    assert.equal(await pagina.getByLabel("Até", { exact: true }).inputValue(), hoje + "T23:59");
    assert.equal(await linhas.count(), 10);
    assert.match(await linhas.first().innerText(), new RegExp(`${hoje} 06:00:00\\s+j24\\.json\\s+Pendente`));
    assert.equal(await pagina.locator("#pagina-info").innerText(), "Página 1");
    const anterior = pagina.getByRole("button", { name: "Página anterior" });
    const proxima = pagina.getByRole("button", { name: "Próxima página" });
    assert.equal(await anterior.isDisabled(), true);

    await proxima.click();
    await pagina.getByRole("cell", { name: "j14.json" }).waitFor();
    assert.equal(await pagina.locator("#pagina-info").innerText(), "Página 2");
    await proxima.click();
    await pagina.getByRole("cell", { name: "j4.json" }).waitFor();
    assert.equal(await linhas.count(), 5);
    assert.match(await linhas.last().innerText(), /j0\.json\s+Pendente/);
    assert.equal(await proxima.isDisabled(), true);
    await capturarLarguras(ctx, "amostras");
    await anterior.click();
    await pagina.getByRole("cell", { name: "j14.json" }).waitFor();
    assert.equal(await pagina.locator("#pagina-info").innerText(), "Página 2");

    // A chosen period, back on its first page.
    await pagina.getByLabel("De", { exact: true }).fill(hoje + "T01:00");
    await pagina.getByLabel("Até", { exact: true }).fill(hoje + "T01:30");
    await pagina.getByRole("button", { name: "Buscar amostras" }).click();
    await pagina.getByRole("cell", { name: "j6.json" }).waitFor();
    assert.deepEqual((await linhas.allInnerTexts()).map((t) => t.split(/\s+/)[2]), ["j6.json", "j5.json", "j4.json"]);
    assert.equal(await pagina.locator("#pagina-info").innerText(), "Página 1");
    assert.equal(await proxima.isDisabled(), true);

    // A period that ends before it starts is refused on the page.
    await pagina.getByLabel("Até", { exact: true }).fill(hoje + "T00:30");
    await pagina.getByRole("button", { name: "Buscar amostras" }).click();
    assert.equal(await pagina.locator("#filtro-erro").innerText(), "O fim do período vem antes do início.");
  });

  teste("configuração: carrega, recusa número não inteiro e salva", async (ctx) => {
    const { pagina, base, assert, entrar } = ctx;
    sql("UPDATE configuracoes_sistema SET id_equipamento = 1, tempo_amostra_minutos = 15, alarme_porta_segundos = 60, usa_piezo = 0 WHERE id = 1");
    await entrar();
    await pagina.goto(base + "/config");
    const janela = pagina.getByLabel("Duração da janela de amostragem (minutos)");
    await pagina.waitForFunction(() => document.getElementById("tempo_amostra_minutos").value === "15");
    assert.equal(await pagina.getByLabel("Número do equipamento").inputValue(), "1");

    let pedidos = 0;
    pagina.on("request", (r) => { if (r.url().endsWith("/api/config") && r.method() === "POST") pedidos++; });
    await janela.fill("7.5");
    await pagina.getByRole("button", { name: "Salvar configuração" }).click();
    assert.equal(await pagina.locator("#erro-tempo_amostra_minutos").innerText(), "Use um número inteiro, sem vírgula nem ponto.");
    assert.equal(await janela.getAttribute("aria-invalid"), "true");
    assert.equal(pedidos, 0);

    await janela.fill("5");
    await pagina.getByLabel("Número do equipamento").fill("77");
    await pagina.getByLabel("Sensores piezoelétricos de eixo instalados").selectOption("1");
    await pagina.getByRole("button", { name: "Salvar configuração" }).click();
    await pagina.getByText("Configuração salva (atualizado).").waitFor();
    assert.equal(sql("SELECT CONCAT_WS(',', id_equipamento, tempo_amostra_minutos, alarme_porta_segundos, usa_piezo) FROM configuracoes_sistema WHERE id = 1"), "77,5,60,1");
    assert.equal(await pagina.locator("#numero-equipamento").innerText(), "77");
    await capturarLarguras(ctx, "config");
    sql("UPDATE configuracoes_sistema SET id_equipamento = 1, tempo_amostra_minutos = 15, usa_piezo = 0 WHERE id = 1");
  });

  teste("rede: endereços conferidos antes de enviar e o aviso de reinício", async (ctx) => {
    const { pagina, base, assert, entrar } = ctx;
    await entrar();
    await pagina.goto(base + "/rede");
    const ip = pagina.getByLabel("Endereço IP");
    await pagina.waitForFunction(() => document.getElementById("ip_local").value !== "");
    assert.match(await pagina.locator("main").innerText(), /só passam a valer depois que a estação for reiniciada/);
    let pedidos = 0;
    pagina.on("request", (r) => { if (r.url().endsWith("/api/rede") && r.method() === "POST") pedidos++; });
    for (const [valor, erro] of [["192.168.1.300", /quatro números de 0 a 255/], ["192.168.1", /quatro números/], ["", /Preencha o endereço IP/]]) {
      await ip.fill(valor);
      await pagina.getByRole("button", { name: "Salvar configurações de rede" }).click();
      assert.match(await pagina.locator("#erro-ip_local").innerText(), erro, valor);
      assert.equal(await ip.getAttribute("aria-invalid"), "true");
    }
    assert.equal(pedidos, 0, "nothing is sent while an address is wrong");
    await capturarLarguras(ctx, "rede");
  });

  teste("rede: diz qual campo está errado e por quê quando os endereços não formam uma rede", async (ctx) => {
    const { pagina, base, assert, entrar } = ctx;
    await entrar();
    await pagina.goto(base + "/rede");
    await pagina.waitForFunction(() => document.getElementById("ip_local").value !== "");
    let pedidos = 0;
    pagina.on("request", (r) => { if (r.url().endsWith("/api/rede") && r.method() === "POST") pedidos++; });
    const casos = [
      // [ip, mask, gateway, central, wrong field, label, reason]
      ["10.0.0.5", "255.0.255.0", "10.0.0.1", "c", "netmask", "Máscara de rede", /bits 1 antes dos bits 0/],
      ["0.0.0.0", "255.255.255.0", "10.0.0.1", "c", "ip_local", "Endereço IP", /0\.0\.0\.0 e 255\.255\.255\.255/],
      ["10.0.0.255", "255.255.255.0", "10.0.0.1", "c", "ip_local", "Endereço IP", /difusão/],
      ["10.0.0.5", "255.255.255.0", "10.0.1.1", "c", "gateway", "Gateway", /mesma rede/],
      ["10.0.0.5", "255.255.255.0", "255.255.255.255", "c", "gateway", "Gateway", /mesma rede/],
      ["10.0.0.5", "255.255.255.0", "10.0.0.1", "c\u0007x", "cdn_central", "Endereço do servidor central", /caracteres de controle/],
    ];
    for (const [ip, mascara, gateway, central, campo, rotulo, motivo] of casos) {
      await pagina.locator("#ip_local").fill(ip);
      await pagina.locator("#netmask").fill(mascara);
      await pagina.locator("#gateway").fill(gateway);
      await pagina.locator("#cdn_central").fill(central);
      await pagina.getByRole("button", { name: "Salvar configurações de rede" }).click();
      assert.match(await pagina.locator("#erro-" + campo).innerText(), motivo, campo);
      assert.equal(await pagina.locator("#" + campo).getAttribute("aria-invalid"), "true", campo);
      assert.match(await pagina.locator("#rede-mensagem").innerText(), new RegExp("Corrija antes de salvar: " + rotulo), campo);
    }
    // The central address may not hold more than 100 characters.
    assert.equal(await pagina.locator("#cdn_central").getAttribute("maxlength"), "100");
    assert.equal(pedidos, 0, "nothing is sent while a value is wrong");

    // Corrected values go through, and the marks go away.
    await pagina.locator("#ip_local").fill("192.168.1.2");
    await pagina.locator("#netmask").fill("255.255.252.0");
    await pagina.locator("#gateway").fill("192.168.0.1");
    await pagina.locator("#cdn_central").fill("192.168.0.204");
    await pagina.getByRole("button", { name: "Salvar configurações de rede" }).click();
    await pagina.getByText("Configurações de rede salvas", { exact: false }).waitFor();
    assert.equal(pedidos, 1);
    assert.equal(await pagina.locator("#gateway").getAttribute("aria-invalid"), null);
  });

  teste("sistema: cada ação pede confirmação dizendo o que se perde e informa o resultado", async (ctx) => {
    const { pagina, base, assert, entrar } = ctx;
    const registro = process.env.SUDO_REGISTRO;
    if (!registro) throw new Error("o executor precisa iniciar o site com um sudo falso no PATH e passar SUDO_REGISTRO");
    sql("TRUNCATE TABLE eventos_sistema; INSERT INTO eventos_sistema (id_mensagem, codigo_evento) VALUES (1, 4), (2, 5)");
    await entrar();
    await pagina.goto(base + "/sistema");
    const dialogo = pagina.getByRole("dialog");

    await pagina.getByRole("button", { name: "Apagar histórico de ocorrências…" }).click();
    await dialogo.waitFor();
    assert.match(await dialogo.innerText(), /Todas as ocorrências registradas \(eventos do sistema\), inclusive as que ainda não foram enviadas à central/);
    await capturarLarguras(ctx, "sistema-confirmacao");
    await dialogo.getByRole("button", { name: "Cancelar" }).click();
    await pagina.getByText("Nada foi feito.").waitFor();
    assert.equal(sql("SELECT COUNT(*) FROM eventos_sistema"), "2");

    await pagina.getByRole("button", { name: "Apagar histórico de ocorrências…" }).click();
    await dialogo.getByRole("button", { name: "Apagar ocorrências" }).click();
    await pagina.getByText("Histórico de ocorrências apagado.").waitFor();
    assert.equal(sql("SELECT GROUP_CONCAT(codigo_evento) FROM eventos_sistema"), "102");

    await pagina.getByRole("button", { name: "Apagar histórico de amostras…" }).click();
    assert.match(await dialogo.innerText(), /Todas as passagens de veículos gravadas/);
    await dialogo.getByRole("button", { name: "Cancelar" }).click();

    await pagina.getByRole("button", { name: "Reiniciar a estação…" }).click();
    assert.match(await dialogo.innerText(), /Nenhum dado gravado é apagado/);
    await dialogo.getByRole("button", { name: "Reiniciar agora" }).click();
    await pagina.getByText("Pedido aceito: a estação reinicia em 3 segundos.", { exact: false }).waitFor();
    await capturarLarguras(ctx, "sistema");
    const inicio = Date.now();
    while (!(existsSync(registro) && readFileSync(registro, "utf8").includes("reboot")) && Date.now() - inicio < 20_000) {
      await new Promise((r) => setTimeout(r, 100));
    }
    assert.equal(readFileSync(registro, "utf8").trim().split("\n").pop(), "reboot");

    // Server errors reach the operator.
    await pagina.route("**/api/sistema", (rota) => rota.fulfill({ status: 400, contentType: "text/plain; charset=utf-8", body: "Ação desconhecida\n" }));
    await pagina.getByRole("button", { name: "Apagar histórico de ocorrências…" }).click();
    await dialogo.getByRole("button", { name: "Apagar ocorrências" }).click();
    await pagina.getByText("O pedido não foi executado. A estação recusou o pedido: Ação desconhecida (código 400).").waitFor();

    await Promise.all([pagina.waitForNavigation(), pagina.getByRole("link", { name: "Sair" }).click()]);
    assert.equal(new URL(pagina.url()).pathname, "/");
  });
}
