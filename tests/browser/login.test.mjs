// Login, the page shell and the shared page helpers, in a real browser.
const PAGINAS = [
  ["/dashboard", "Painel"],
  ["/amostras", "Amostras"],
  ["/faixas", "Faixas"],
  ["/config", "Configuração"],
  ["/rede", "Rede"],
  ["/sistema", "Sistema"],
];

export default function (teste) {
  teste("senha errada mostra a mensagem e não entra", async ({ pagina, base, assert, entrar }) => {
    await pagina.goto(base + "/");
    const mensagem = pagina.getByText("Usuário ou senha inválidos");
    assert.equal(await mensagem.isVisible(), false, "no message before an attempt");

    await entrar("admin", "senha-errada");
    assert.equal(new URL(pagina.url()).pathname + new URL(pagina.url()).search, "/?erro=1");
    await mensagem.waitFor({ state: "visible" });
    assert.equal(await pagina.getByRole("alert").innerText(), "Usuário ou senha inválidos");

    await entrar("ninguem", "qualquer");
    await mensagem.waitFor({ state: "visible" });
    const cookies = await pagina.context().cookies();
    assert.equal(cookies.find((c) => c.name === "iot_session"), undefined);
  });

  teste("tentativas repetidas: a página diz que estão pausadas e por quanto tempo; depois a senha certa entra", async ({ pagina, base, assert, entrar, senha }) => {
    // A made-up account, so the pause falls on this browser's address; the
    // final successful login clears it for the cases that follow.
    let alvo = "";
    for (let i = 0; i < 12 && !alvo.includes("pausa="); i++) {
      await entrar("visitante", "chute-" + i);
      alvo = new URL(pagina.url()).search;
    }
    assert.match(alvo, /^\?pausa=\d+$/, "attempts end up paused");
    const aviso = pagina.locator("#pausa-login");
    await aviso.waitFor({ state: "visible" });
    assert.match(await aviso.innerText(), /^Muitas tentativas sem sucesso: novas tentativas estão pausadas por \d+ segundos?\.$/);
    assert.equal(await pagina.getByText("Usuário ou senha inválidos").isVisible(), false, "a pause is not a wrong password");
    // The pause runs out by itself (the page counts down), and then the right password works.
    await pagina.getByText("A pausa terminou: você já pode tentar entrar de novo.").waitFor({ timeout: 60_000 });
    await entrar("admin", senha);
    assert.equal(new URL(pagina.url()).pathname, "/dashboard");
  });

  teste("entrar mostra o painel com o menu e Sair; sair volta ao login", async ({ pagina, base, assert, entrar }) => {
    await entrar();
    assert.equal(new URL(pagina.url()).pathname, "/dashboard");

    const menu = pagina.getByRole("navigation", { name: "Páginas" });
    for (const [caminho, nome] of PAGINAS) {
      const link = menu.getByRole("link", { name: nome, exact: true });
      assert.equal(await link.getAttribute("href"), caminho);
    }
    assert.equal(await menu.locator('[aria-current="page"]').innerText(), "Painel");
    await pagina.getByRole("heading", { level: 1 }).first().waitFor();

    // The equipment number comes from /api/config (the test database has 1).
    await pagina.waitForFunction(() => document.getElementById("numero-equipamento").textContent.trim() !== "—");
    assert.match(await pagina.locator("#numero-equipamento").innerText(), /^\d+$/);

    const cookie = (await pagina.context().cookies()).find((c) => c.name === "iot_session");
    assert.ok(cookie, "session cookie set");
    assert.match(cookie.value, /^[0-9a-f]{64}$/);
    assert.equal(cookie.httpOnly, true);
    assert.equal(cookie.sameSite, "Lax");

    // Every page of the menu opens with its own entry marked.
    for (const [caminho, nome] of PAGINAS.slice(1)) {
      await Promise.all([pagina.waitForNavigation(), menu.getByRole("link", { name: nome, exact: true }).click()]);
      assert.equal(new URL(pagina.url()).pathname, caminho);
      assert.equal(await menu.locator('[aria-current="page"]').innerText(), nome);
      assert.equal(await pagina.getByRole("link", { name: "Sair" }).isVisible(), true, `Sair on ${caminho}`);
    }

    await Promise.all([pagina.waitForNavigation(), pagina.getByRole("link", { name: "Sair" }).click()]);
    assert.equal(new URL(pagina.url()).pathname, "/");
    await pagina.getByRole("button", { name: "Entrar" }).waitFor();
    assert.equal((await pagina.context().cookies()).find((c) => c.name === "iot_session"), undefined);

    // The old session is gone on the server too.
    await pagina.goto(base + "/dashboard");
    assert.equal(new URL(pagina.url()).pathname, "/");
  });

  teste("com a sessão encerrada, uma chamada de API leva à página de login", async ({ pagina, base, assert, entrar }) => {
    await entrar();
    assert.equal(new URL(pagina.url()).pathname, "/dashboard");
    // The session ends elsewhere (another tab logs out).
    const resposta = await pagina.context().request.get(base + "/logout", { maxRedirects: 0 });
    assert.equal(resposta.status(), 303);
    // The dashboard's own refresh may meet the ended session first and leave
    // for the login page before this call runs; either way the page must land
    // on the login page.
    await Promise.all([
      pagina.waitForURL(base + "/"),
      pagina
        .evaluate(() => {
          if (location.pathname === "/dashboard") window.Estacao.buscarJSON("/api/config");
        })
        .catch((e) => {
          if (!/Execution context was destroyed|navigation/.test(String(e))) throw e;
        }),
    ]);
    await pagina.getByRole("button", { name: "Entrar" }).waitFor();
  });

  teste("falhas da estação aparecem em palavras simples", async ({ pagina, assert, entrar }) => {
    await entrar();
    const textos = await pagina.evaluate(async () => {
      const capturar = (p) => p.then(() => "sem erro", (e) => window.Estacao.textoErro(e));
      return {
        recusado: await capturar(window.Estacao.enviarJSON("/api/config", {}, "PUT")),
        semConexao: await capturar(window.Estacao.buscarJSON("http://127.0.0.1:9/")),
      };
    });
    assert.equal(textos.recusado, "A estação recusou o pedido: Método não suportado (código 405).");
    assert.equal(textos.semConexao, "Sem comunicação com a estação. Verifique a conexão e tente de novo.");

    const estado = await pagina.evaluate(() => {
      const bloco = document.createElement("section");
      bloco.innerHTML = "<p>42</p>";
      document.querySelector("main").appendChild(bloco);
      const mensagem = document.createElement("p");
      bloco.appendChild(mensagem);
      window.Estacao.marcarDesatualizado(bloco, false);
      window.Estacao.marcarDesatualizado(bloco, true);
      window.Estacao.mostrarMensagem(mensagem, "Falhou", "erro");
      const marcado = {
        classe: bloco.classList.contains("desatualizado"),
        aviso: bloco.querySelector(".aviso-desatualizado").textContent,
        valor: bloco.querySelector("p").textContent,
        papel: mensagem.getAttribute("role"),
      };
      window.Estacao.marcarDesatualizado(bloco, false);
      marcado.depois = { classe: bloco.classList.contains("desatualizado"), aviso: bloco.querySelector(".aviso-desatualizado") };
      return marcado;
    });
    assert.equal(estado.classe, true);
    assert.match(estado.aviso, /^Valores de \d\d:\d\d:\d\d; sem atualização desde então\.$/);
    assert.equal(estado.valor, "42", "the last good value stays visible");
    assert.equal(estado.papel, "alert");
    assert.deepEqual(estado.depois, { classe: false, aviso: null });
  });

  teste("de 360 px a 1280 px sem rolagem horizontal", async ({ pagina, base, assert, entrar, captura }) => {
    const larguraDoDocumento = () => pagina.evaluate(() => document.documentElement.scrollWidth);
    for (const largura of [360, 1280]) {
      await pagina.setViewportSize({ width: largura, height: 800 });
      await pagina.goto(base + "/?erro=1");
      await pagina.getByText("Usuário ou senha inválidos").waitFor();
      assert.ok((await larguraDoDocumento()) <= largura, `login at ${largura}px`);
      await captura(`login-${largura}`);
    }
    await entrar();
    for (const largura of [360, 1280]) {
      await pagina.setViewportSize({ width: largura, height: 800 });
      for (const [caminho] of PAGINAS) {
        await pagina.goto(base + caminho);
        await pagina.waitForLoadState("networkidle").catch(() => {});
        assert.ok((await larguraDoDocumento()) <= largura, `${caminho} at ${largura}px is ${await larguraDoDocumento()}px wide`);
        const sair = await pagina.getByRole("link", { name: "Sair" }).boundingBox();
        assert.ok(sair && sair.x + sair.width <= largura && sair.y < 200, `Sair visible at the top on ${caminho}`);
        if (caminho === "/dashboard") await captura(`painel-${largura}`);
      }
    }
  });
}
