// Failure states and checked settings in a real browser: the database stopped
// under the running site (one banner on every page, no dead lanes, a login
// page that says passwords cannot be checked, no table name on any page), and
// settings refused before sending, each with its reason.
//
// Needs from the runner, besides WEB_URL: the site's database (DB_HOST,
// DB_PORT, DB_USER, DB_PASS, DB_NAME) and DB_DIR, the directory of its server
// (scripts/db.sh stops it and starts it again on the same port).
import { execFileSync } from "node:child_process";
import { readFileSync, readdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const raiz = join(dirname(fileURLToPath(import.meta.url)), "..", "..");

function sql(texto) {
  const { DB_HOST, DB_PORT, DB_USER, DB_PASS, DB_NAME } = process.env;
  return execFileSync("mariadb", ["--no-defaults", "--protocol=tcp", "-h", DB_HOST || "127.0.0.1", "-P", DB_PORT,
    "-u", DB_USER || "estacao", "-p" + (DB_PASS || ""), "-N", "-B", DB_NAME, "-e", texto], { encoding: "utf8" }).trim();
}

function servidorBanco(acao) {
  const { DB_DIR, DB_PORT } = process.env;
  if (!DB_DIR) throw new Error("o executor precisa passar DB_DIR, o diretório do servidor do banco do site");
  const args = acao === "start" ? [acao, DB_DIR, DB_PORT] : [acao, DB_DIR];
  execFileSync(join(raiz, "scripts", "db.sh"), args, { encoding: "utf8", stdio: ["ignore", "pipe", "inherit"] });
}

// Freezes (SIGSTOP: a stalled SD card, connections open and silent) or thaws
// (SIGCONT) the site's database server; a freeze returns once every thread of
// the server has stopped.
async function congelarBanco(congelar) {
  const { DB_DIR } = process.env;
  if (!DB_DIR) throw new Error("o executor precisa passar DB_DIR, o diretório do servidor do banco do site");
  const pid = Number(readFileSync(join(DB_DIR, "pid"), "utf8").trim());
  process.kill(pid, congelar ? "SIGSTOP" : "SIGCONT");
  if (!congelar) return;
  const limite = Date.now() + 30_000;
  for (;;) {
    const parados = readdirSync(`/proc/${pid}/task`).every((t) => {
      try {
        const stat = readFileSync(`/proc/${pid}/task/${t}/stat`, "utf8");
        return /^[tT]$/.test(stat.slice(stat.lastIndexOf(")") + 2, stat.lastIndexOf(")") + 3));
      } catch (e) {
        return true;  // a thread that just ended
      }
    });
    if (parados) return;
    if (Date.now() > limite) throw new Error("o servidor do banco não parou em 30 s");
    await new Promise((pronto) => setTimeout(pronto, 10));
  }
}

// Every table the schemas create, read from the files the database was built from.
function tabelas() {
  const nomes = [];
  for (const arquivo of ["sql/schema.sql", "sql/web.sql"]) {
    const texto = execFileSync("cat", [join(raiz, arquivo)], { encoding: "utf8" });
    for (const m of texto.matchAll(/CREATE TABLE IF NOT EXISTS\s+`?(\w+)`?/gi)) nomes.push(m[1]);
  }
  return nomes;
}

export default function (teste) {
  teste("banco fora: um aviso em cada página, sem faixas mortas, login honesto", async (ctx) => {
    const { pagina, base, assert, entrar, captura } = ctx;
    const nomes = tabelas();
    assert.ok(nomes.length > 5);
    await entrar();
    await pagina.goto(base + "/dashboard");
    await pagina.locator("#faixa-1").waitFor();
    assert.equal(await pagina.locator("#aviso-banco").isVisible(), false);

    servidorBanco("stop");
    try {
      const aviso = pagina.locator("#aviso-banco");
      await aviso.waitFor({ state: "visible", timeout: 30_000 });
      assert.match(await aviso.innerText(), /O banco de dados da estação não responde/);
      assert.equal(await pagina.locator(".aviso-banco:visible").count(), 1);
      // The lanes and the newest window are not shown as dead: they are hidden.
      assert.equal(await pagina.locator("#bloco-faixas").isVisible(), false);
      assert.equal(await pagina.locator("#bloco-amostra").isVisible(), false);
      await captura("banco-fora-painel");

      for (const caminho of ["/faixas", "/config", "/amostras", "/rede"]) {
        await pagina.goto(base + caminho);
        await aviso.waitFor({ state: "visible", timeout: 20_000 });
        // The page's own failure line, once it is there, names no table.
        await pagina.locator(".mensagem-erro:visible").first().waitFor({ timeout: 20_000 });
        const texto = await pagina.locator("body").innerText();
        for (const t of nomes) assert.ok(!texto.includes(t), `${caminho} mostra "${t}": ${texto}`);
        assert.equal(await pagina.locator(".aviso-banco:visible").count(), 1, caminho);
      }

      // The right password cannot be checked: the login page says so, not "invalid".
      await pagina.goto(base + "/logout");
      await pagina.getByLabel("Usuário").fill("admin");
      await pagina.getByLabel("Senha").fill(ctx.senha);
      await Promise.all([pagina.waitForNavigation(), pagina.getByRole("button", { name: "Entrar" }).click()]);
      await pagina.locator("#banco-login").waitFor({ state: "visible" });
      assert.match(await pagina.locator("#banco-login").innerText(), /não consegue conferir senhas agora/);
      assert.equal(await pagina.locator("#erro-login").isVisible(), false);
      await captura("banco-fora-login");
    } finally {
      servidorBanco("start");
    }

    // Back (once the site has seen the database again, within its 2 s of
    // remembered answer): a wrong password is a wrong password again, and
    // the banner goes.
    const limite = Date.now() + 30_000;
    for (;;) {
      const disponivel = await pagina.evaluate(async () => {
        const r = await fetch("/api/estacao/banco", { cache: "no-store" });
        return r.ok && (await r.json()).banco_disponivel === true;
      });
      if (disponivel) break;
      assert.ok(Date.now() < limite, "o site não viu o banco voltar em 30 s");
      await new Promise((pronto) => setTimeout(pronto, 500));
    }
    await pagina.getByLabel("Usuário").fill("admin");
    await pagina.getByLabel("Senha").fill("nao-e-a-senha");
    await Promise.all([pagina.waitForNavigation(), pagina.getByRole("button", { name: "Entrar" }).click()]);
    await pagina.locator("#erro-login").waitFor({ state: "visible" });
    assert.equal(await pagina.locator("#banco-login").isVisible(), false);
    await entrar();
    await pagina.goto(base + "/dashboard");
    await pagina.locator("#faixa-1").waitFor();
    await pagina.waitForFunction(() => window.Estacao.bancoDisponivel() === true);
    assert.equal(await pagina.locator("#aviso-banco").isVisible(), false);
    assert.equal(await pagina.locator("#bloco-faixas").isVisible(), true);
  });

  teste("banco congelado (SIGSTOP): o aviso aparece, as páginas dizem que falhou, o login diz por quê; volta após SIGCONT", async (ctx) => {
    const { pagina, base, assert, entrar, captura } = ctx;
    await entrar();
    await pagina.goto(base + "/dashboard");
    await pagina.locator("#faixa-1").waitFor();
    assert.equal(await pagina.locator("#aviso-banco").isVisible(), false);

    await congelarBanco(true);
    try {
      // Bounds are generous (a loaded machine); the site's own limit is 5 s.
      const aviso = pagina.locator("#aviso-banco");
      await aviso.waitFor({ state: "visible", timeout: 30_000 });
      assert.match(await aviso.innerText(), /O banco de dados da estação não responde/);
      assert.equal(await pagina.locator("#bloco-faixas").isVisible(), false);
      await captura("banco-congelado-painel");

      // The lanes page loads and says its list could not be read.
      await pagina.goto(base + "/faixas");
      await aviso.waitFor({ state: "visible", timeout: 30_000 });
      await pagina.locator("#faixas-mensagem.mensagem-erro:visible").waitFor({ timeout: 30_000 });
      assert.match(await pagina.locator("#faixas-mensagem").innerText(), /Não foi possível carregar as faixas/);
      assert.equal(await pagina.locator(".carregando:visible").count(), 0, "nothing left “Carregando…”");

      // The right password cannot be checked: the login page says why.
      await pagina.goto(base + "/logout");
      await pagina.getByLabel("Usuário").fill("admin");
      await pagina.getByLabel("Senha").fill(ctx.senha);
      await Promise.all([pagina.waitForNavigation({ timeout: 60_000 }), pagina.getByRole("button", { name: "Entrar" }).click()]);
      await pagina.locator("#banco-login").waitFor({ state: "visible", timeout: 30_000 });
      assert.match(await pagina.locator("#banco-login").innerText(), /não consegue conferir senhas agora/);
      assert.equal(await pagina.locator("#erro-login").isVisible(), false);
      await captura("banco-congelado-login");
    } finally {
      await congelarBanco(false);
    }

    // Thawed: the site takes the database back without a restart.
    const limite = Date.now() + 60_000;
    for (;;) {
      await pagina.goto(base + "/");
      await pagina.getByLabel("Usuário").fill("admin");
      await pagina.getByLabel("Senha").fill(ctx.senha);
      await Promise.all([pagina.waitForNavigation({ timeout: 60_000 }), pagina.getByRole("button", { name: "Entrar" }).click()]);
      if (new URL(pagina.url()).pathname === "/dashboard") break;
      assert.ok(Date.now() < limite, "o login não voltou em 60 s depois do SIGCONT");
      await new Promise((pronto) => setTimeout(pronto, 1000));
    }
    await pagina.locator("#faixa-1").waitFor();
    await pagina.waitForFunction(() => window.Estacao.bancoDisponivel() === true, null, { timeout: 30_000 });
    assert.equal(await pagina.locator("#aviso-banco").isVisible(), false);
  });

  teste("configuração e faixas: valores recusados com o motivo", async (ctx) => {
    const { pagina, base, assert, entrar } = ctx;
    sql("UPDATE configuracoes_sistema SET tempo_amostra_minutos = 15 WHERE id = 1; DELETE FROM faixas_configuracao");
    await entrar();
    let pedidos = 0;
    pagina.on("request", (r) => { if (r.method() === "POST" && r.url().includes("/api/")) pedidos++; });

    await pagina.goto(base + "/config");
    await pagina.waitForFunction(() => document.getElementById("tempo_amostra_minutos").value === "15");
    const janela = pagina.getByLabel("Duração da janela de amostragem (minutos)");
    const erroJanela = pagina.locator("#erro-tempo_amostra_minutos");
    const casosJanela = [
      ["0", /pelo menos 1 minuto/],
      ["-5", /pelo menos 1 minuto/],
      ["7", /7 minutos não divide a hora: .* ficaria com 4 minutos .* Use 1, 2, 3, 4, 5, 6, 10, 12, 15, 20, 30 ou 60\./],
      ["90", /no máximo 60 minutos/],
    ];
    for (const [valor, motivo] of casosJanela) {
      await janela.fill(valor);
      await pagina.getByRole("button", { name: "Salvar configuração" }).click();
      assert.match(await erroJanela.innerText(), motivo, valor);
      assert.equal(await janela.getAttribute("aria-invalid"), "true", valor);
    }
    assert.equal(pedidos, 0);
    assert.equal(sql("SELECT tempo_amostra_minutos FROM configuracoes_sistema WHERE id = 1"), "15");
    await janela.fill("20");
    await pagina.getByRole("button", { name: "Salvar configuração" }).click();
    await pagina.getByText("Configuração salva (atualizado).").waitFor();
    assert.equal(sql("SELECT tempo_amostra_minutos FROM configuracoes_sistema WHERE id = 1"), "20");

    pedidos = 0;
    await pagina.goto(base + "/faixas");
    await pagina.locator("#linha-faixa-8").waitFor();
    assert.equal(await pagina.locator("#faixas-corpo .faixa-nao-cadastrada").count(), 8);
    const naLinha = pagina.getByLabel("Distância entre laços da faixa 3 (cm)");
    const salvar = pagina.getByRole("button", { name: "Salvar todas as faixas" });
    const mensagem = pagina.locator("#faixas-mensagem");
    const casosFaixa = [
      ["-10", /^Nenhuma faixa foi salva\. Faixa 3: A distância entre os laços precisa ser positiva/],
      ["5", /^Nenhuma faixa foi salva\. Faixa 3: 5 cm não é uma distância plausível/],
      ["40000", /^Nenhuma faixa foi salva\. Faixa 3: 40000 cm não é uma distância plausível/],
    ];
    for (const [d, motivo] of casosFaixa) {
      await naLinha.fill(d);
      await salvar.click();
      assert.match(await mensagem.innerText(), motivo, d);
      assert.equal(await naLinha.getAttribute("aria-invalid"), "true", d);
    }
    assert.equal(pedidos, 0);
    assert.equal(sql("SELECT COUNT(*) FROM faixas_configuracao"), "0");

    // A valid lane with a named direction; the reply agrees with "faixa".
    await naLinha.fill("420");
    await pagina.getByLabel("Sentido do fluxo da faixa 3").selectOption({ label: "Decrescente (km diminui)" });
    await salvar.click();
    await pagina.locator("#linha-faixa-3 [role=status]", { hasText: "Faixa 3: inserida" }).waitFor();
    assert.equal(sql("SELECT CONCAT_WS(',', distancia_laco_cm, sentido_fluxo) FROM faixas_configuracao WHERE numero_faixa = 3"), "420,2");
    assert.equal(await pagina.getByLabel("Sentido do fluxo da faixa 3").inputValue(), "2");

    // In place again: an implausible distance is refused with the reason, then a good one saved.
    await naLinha.fill("-10");
    await salvar.click();
    await pagina.getByText("Nenhuma faixa foi salva. Faixa 3: A distância entre os laços precisa ser positiva").waitFor();
    assert.equal(sql("SELECT distancia_laco_cm FROM faixas_configuracao WHERE numero_faixa = 3"), "420");
    await naLinha.fill("450");
    await salvar.click();
    await pagina.locator("#linha-faixa-3 [role=status]", { hasText: "Faixa 3: atualizada" }).waitFor();
    assert.equal(sql("SELECT distancia_laco_cm FROM faixas_configuracao WHERE numero_faixa = 3"), "450");
    sql("UPDATE configuracoes_sistema SET tempo_amostra_minutos = 15 WHERE id = 1; DELETE FROM faixas_configuracao");
  });

  teste("sistema: trocar a própria senha exige a atual e vale na próxima entrada", async (ctx) => {
    const { pagina, base, assert, entrar, senha } = ctx;
    const hashOriginal = sql("SELECT senha FROM usuarios WHERE login = 'admin'");
    try {
      await entrar();
      await pagina.goto(base + "/sistema");
      const mensagem = pagina.locator("#senha-mensagem");
      const preencher = async (atual, nova, repetida) => {
        await pagina.getByLabel("Senha atual", { exact: true }).fill(atual);
        await pagina.getByLabel("Nova senha", { exact: true }).fill(nova);
        await pagina.getByLabel("Repita a nova senha", { exact: true }).fill(repetida);
        await pagina.getByRole("button", { name: "Trocar senha" }).click();
      };
      await preencher(senha, "curta", "curta");
      assert.match(await mensagem.innerText(), /de 8 a 72 caracteres/);
      await preencher(senha, "senha-nova-123", "senha-nova-124");
      assert.match(await mensagem.innerText(), /não são iguais/);
      await preencher("nao-e-a-atual", "senha-nova-123", "senha-nova-123");
      await pagina.getByText("A senha não foi trocada. A estação recusou o pedido: A senha atual não confere").waitFor();
      assert.equal(sql("SELECT senha FROM usuarios WHERE login = 'admin'"), hashOriginal);
      await preencher(senha, "senha-nova-123", "senha-nova-123");
      await pagina.getByText("Senha trocada.").waitFor();

      await pagina.goto(base + "/logout");
      await entrar("admin", senha);
      await pagina.locator("#erro-login").waitFor({ state: "visible" });
      await entrar("admin", "senha-nova-123");
      assert.equal(new URL(pagina.url()).pathname, "/dashboard");
    } finally {
      sql("UPDATE usuarios SET senha = '" + hashOriginal + "' WHERE login = 'admin'");
    }
  });
}
