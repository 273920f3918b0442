/* Shared helpers of the administration pages, loaded (deferred) by the base
   layout before each page's own script. Everything lives in the global
   object `Estacao`:

   Estacao.buscarJSON(url, opcoes)   -> Promise of the parsed JSON body.
       fetch with the session cookie. A redirect (the session has expired:
       the server answers 303 to the login page) sends the browser to "/" and
       the promise never settles. Failures reject with an Error whose message
       is plain Portuguese for the page to show ("Sem comunicação com a
       estação...", the server's own text for a 4xx reply, a plain line
       with the code for a 5xx one).
   Estacao.enviarJSON(url, dados, metodo = "POST")  -> Promise of the reply's JSON.
       The same, sending `dados` as a JSON body.
   Estacao.mostrarMensagem(elemento, texto, tipo = "erro")
       Shows `texto` in `elemento` (.mensagem .mensagem-<tipo>; tipo is "erro",
       "ok" or "info"); an error is announced to screen readers (role=alert).
   Estacao.limparMensagem(elemento)
       Hides it again.
   Estacao.marcarDesatualizado(bloco, desatualizado)
       Marks (true) or unmarks (false) a block whose values are the last good
       ones: class .desatualizado plus a line "Valores de HH:MM:SS; sem
       atualização desde então." The time is the last successful update.
   Estacao.atualizarPeriodicamente(funcao, intervaloMs)
       Runs the async `funcao` now and then every `intervaloMs`, never two at
       once, paused while the tab is hidden. Returns a function that stops it.
   Estacao.textoErro(erro)
       The message to show for any rejected promise above.
   Estacao.celula(conteudo, classe)  -> a <td> holding text or a Node.
   Estacao.dataEHora(texto)  -> "YYYY-MM-DD HH:MM:SS" as two unbreakable parts.
   Estacao.listaPaginada(opcoes)
       The paged list of a period (today by default), ten per page with
       previous/next, on a page with #inicio, #fim, #filtro-erro, #botao-hoje,
       #pagina-anterior, #pagina-proxima and #pagina-info. opcoes: form,
       mensagem, bloco, corpo (elements); url (the search API); extras()
       (more filter fields, copied into the query when not ""); linha(r)
       (a <tr> for a record); vazio, vazioMais (the line for no records on
       the first / a later page); erro (the start of the failure message).
       Asks for the first page of the station's today once its clock is known.

   Also, on every page with an element #numero-equipamento, the station's
   equipment number is read from /api/config and shown there; and every
   .tabela-rolagem (a table that scrolls sideways) is made a focusable,
   named region. */
(function () {
  "use strict";

  const SEM_CONEXAO = "Sem comunicação com a estação. Verifique a conexão e tente de novo.";
  const RESPOSTA_INVALIDA = "A estação enviou uma resposta que não pôde ser lida.";

  class ErroEstacao extends Error {}

  // Never settles: the page is leaving for the login screen.
  function irParaLogin() {
    window.location.assign("/");
    return new Promise(function () {});
  }

  async function requisitar(url, opcoes) {
    let resposta;
    try {
      resposta = await fetch(url, Object.assign({ credentials: "same-origin", redirect: "manual", cache: "no-store" }, opcoes));
    } catch (e) {
      throw new ErroEstacao(SEM_CONEXAO);
    }
    // With redirect "manual" any redirect arrives opaque; the only one the
    // APIs give is the session check's, so the session is gone.
    if (resposta.type === "opaqueredirect" || (resposta.status >= 300 && resposta.status < 400)) {
      return irParaLogin();
    }
    if (resposta.status >= 500) {
      // The server's own words on its failures are for its log, not for
      // the page (they may name its tables); the database is asked about.
      const banco = window.Estacao.verificarBanco ? await window.Estacao.verificarBanco() : null;
      throw new ErroEstacao("A estação não conseguiu concluir o pedido (código " + resposta.status + ")." +
        (banco === false ? " O banco de dados não responde." : ""));
    }
    if (!resposta.ok) {
      let texto = "";
      try { texto = (await resposta.text()).trim(); } catch (e) { /* keep empty */ }
      throw new ErroEstacao(texto
        ? "A estação recusou o pedido: " + texto + " (código " + resposta.status + ")."
        : "A estação respondeu com erro (código " + resposta.status + ").");
    }
    const corpo = await resposta.text();
    if (corpo.trim() === "") return null;
    try {
      return JSON.parse(corpo);
    } catch (e) {
      throw new ErroEstacao(RESPOSTA_INVALIDA);
    }
  }

  function buscarJSON(url, opcoes) {
    return requisitar(url, Object.assign({ method: "GET" }, opcoes || {}));
  }

  function enviarJSON(url, dados, metodo) {
    return requisitar(url, {
      method: metodo || "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(dados),
    });
  }

  function textoErro(erro) {
    if (erro instanceof ErroEstacao) return erro.message;
    return "Algo deu errado nesta página: " + (erro && erro.message ? erro.message : String(erro));
  }

  function mostrarMensagem(elemento, texto, tipo) {
    if (!elemento) return;
    const t = tipo || "erro";
    elemento.className = "mensagem mensagem-" + t;
    elemento.setAttribute("role", t === "erro" ? "alert" : "status");
    elemento.textContent = texto;
    elemento.hidden = false;
  }

  function limparMensagem(elemento) {
    if (!elemento) return;
    elemento.hidden = true;
    elemento.textContent = "";
  }

  // The station's time (hora_estacao.js) of an instant of this device's clock.
  function horaAtual(data) {
    if (window.Estacao.horaEstacao) return window.Estacao.horaEstacao(data.getTime());
    return data.toLocaleTimeString("pt-BR", { hour: "2-digit", minute: "2-digit", second: "2-digit" });
  }

  function marcarDesatualizado(bloco, desatualizado) {
    if (!bloco) return;
    let aviso = bloco.querySelector(":scope > .aviso-desatualizado");
    if (!desatualizado) {
      bloco.dataset.atualizadoEm = String(Date.now());
      bloco.classList.remove("desatualizado");
      if (aviso) aviso.remove();
      return;
    }
    bloco.classList.add("desatualizado");
    if (!aviso) {
      aviso = document.createElement("p");
      aviso.className = "aviso-desatualizado";
      bloco.appendChild(aviso);
    }
    const ultimo = Number(bloco.dataset.atualizadoEm || 0);
    aviso.textContent = ultimo
      ? "Valores de " + horaAtual(new Date(ultimo)) + "; sem atualização desde então."
      : "Sem dados atualizados.";
  }

  function atualizarPeriodicamente(funcao, intervaloMs) {
    let parado = false;
    let temporizador = null;
    let rodando = false;

    async function passo() {
      temporizador = null;
      if (parado) return;
      if (document.hidden) return; // resumed by the visibility listener
      if (rodando) return;
      rodando = true;
      try { await funcao(); } catch (e) { /* the function shows its own errors */ }
      rodando = false;
      if (!parado) temporizador = setTimeout(passo, intervaloMs);
    }

    function aoMudarVisibilidade() {
      if (!document.hidden && temporizador === null && !rodando) passo();
    }

    document.addEventListener("visibilitychange", aoMudarVisibilidade);
    passo();
    return function parar() {
      parado = true;
      if (temporizador !== null) clearTimeout(temporizador);
      document.removeEventListener("visibilitychange", aoMudarVisibilidade);
    };
  }

  async function mostrarEquipamento() {
    const alvo = document.getElementById("numero-equipamento");
    if (!alvo) return;
    try {
      const config = await buscarJSON("/api/config");
      if (config && Number.isInteger(config.id_equipamento)) {
        alvo.textContent = String(config.id_equipamento);
      }
    } catch (e) {
      alvo.title = textoErro(e);
    }
  }

  function celula(conteudo, classe) {
    const td = document.createElement("td");
    if (classe) td.className = classe;
    if (conteudo instanceof Node) td.append(conteudo); else td.textContent = conteudo;
    return td;
  }

  // Two unbreakable parts, so a narrow screen wraps between date and time,
  // never inside them.
  function dataEHora(texto) {
    const partes = document.createDocumentFragment();
    texto.split(" ").forEach(function (parte, i) {
      if (i) partes.append(" ");
      const s = document.createElement("span");
      s.className = "sem-quebra";
      s.textContent = parte;
      partes.append(s);
    });
    return partes;
  }

  function listaPaginada(opcoes) {
    const inicio = document.getElementById("inicio");
    const fim = document.getElementById("fim");
    const erroFiltro = document.getElementById("filtro-erro");
    const anterior = document.getElementById("pagina-anterior");
    const proxima = document.getElementById("pagina-proxima");
    const info = document.getElementById("pagina-info");
    const corpo = opcoes.corpo;
    const extras = opcoes.extras || function () { return {}; };

    let filtro = null;   // the filter of the shown list
    let pagina = 1;
    let ocupado = false;

    function doisDigitos(n) { return String(n).padStart(2, "0"); }
    // The station's day (static/js/hora_estacao.js), not this device's.
    function hoje() {
      if (window.Estacao.dataEstacao) return window.Estacao.dataEstacao();
      const d = new Date();
      return d.getFullYear() + "-" + doisDigitos(d.getMonth() + 1) + "-" + doisDigitos(d.getDate());
    }
    function definirHoje() {
      inicio.value = hoje() + "T00:00";
      fim.value = hoje() + "T23:59";
    }

    // The form's YYYY-MM-DDTHH:MM, whatever the browser keeps (some add seconds).
    function minuto(valor) { return valor ? valor.slice(0, 16) : ""; }

    function mostrar(resposta) {
      const linhas = resposta.registros.map(opcoes.linha);
      if (linhas.length === 0) {
        const tr = document.createElement("tr");
        const td = celula(resposta.pagina_atual > 1 ? opcoes.vazioMais : opcoes.vazio, "celula-vazia");
        td.colSpan = 3;
        tr.append(td);
        linhas.push(tr);
      }
      corpo.replaceChildren(...linhas);
      pagina = resposta.pagina_atual;
      info.textContent = "Página " + pagina;
      anterior.disabled = pagina <= 1;
      proxima.disabled = !resposta.tem_mais;
    }

    async function buscar(novoFiltro, novaPagina) {
      if (ocupado) return;
      ocupado = true;
      anterior.disabled = true;
      proxima.disabled = true;
      const q = new URLSearchParams({ inicio: novoFiltro.inicio, fim: novoFiltro.fim, pagina: String(novaPagina) });
      for (const [nome, valor] of Object.entries(novoFiltro.extras)) {
        if (valor !== "") q.set(nome, valor);
      }
      try {
        const resposta = await buscarJSON(opcoes.url + "?" + q.toString());
        filtro = novoFiltro;
        mostrar(resposta);
        limparMensagem(opcoes.mensagem);
        marcarDesatualizado(opcoes.bloco, false);
      } catch (e) {
        mostrarMensagem(opcoes.mensagem, opcoes.erro + textoErro(e));
        // Keep what was shown; its buttons stay usable for the filter shown.
        if (filtro) {
          marcarDesatualizado(opcoes.bloco, true);
          anterior.disabled = pagina <= 1;
          proxima.disabled = false;
        } else {
          corpo.replaceChildren();
        }
      } finally {
        ocupado = false;
      }
    }

    function lerFiltro() {
      inicio.removeAttribute("aria-invalid");
      fim.removeAttribute("aria-invalid");
      erroFiltro.textContent = "";
      const de = minuto(inicio.value), ate = minuto(fim.value);
      if (!de) { inicio.setAttribute("aria-invalid", "true"); erroFiltro.textContent = "Informe o início do período."; inicio.focus(); return null; }
      if (!ate) { fim.setAttribute("aria-invalid", "true"); erroFiltro.textContent = "Informe o fim do período."; fim.focus(); return null; }
      if (ate < de) { fim.setAttribute("aria-invalid", "true"); erroFiltro.textContent = "O fim do período vem antes do início."; fim.focus(); return null; }
      return { inicio: de, fim: ate, extras: extras() };
    }

    opcoes.form.addEventListener("submit", function (ev) {
      ev.preventDefault();
      const f = lerFiltro();
      if (f) buscar(f, 1);
    });
    document.getElementById("botao-hoje").addEventListener("click", function () {
      definirHoje();
      const f = lerFiltro();
      if (f) buscar(f, 1);
    });
    anterior.addEventListener("click", function () { if (filtro && pagina > 1) buscar(filtro, pagina - 1); });
    proxima.addEventListener("click", function () { if (filtro) buscar(filtro, pagina + 1); });

    Promise.resolve(window.Estacao.horaConhecida).then(function () {
      definirHoje();
      buscar(lerFiltro(), 1);
    });
  }

  window.Estacao = {
    buscarJSON: buscarJSON,
    enviarJSON: enviarJSON,
    mostrarMensagem: mostrarMensagem,
    limparMensagem: limparMensagem,
    marcarDesatualizado: marcarDesatualizado,
    atualizarPeriodicamente: atualizarPeriodicamente,
    textoErro: textoErro,
    celula: celula,
    dataEHora: dataEHora,
    listaPaginada: listaPaginada,
  };

  // A table that scrolls sideways on a phone must be reachable and named
  // for keyboard and screen-reader users: every .tabela-rolagem, present or
  // added later, becomes a focusable region named by its table's caption.
  function rolagemAcessivel(el) {
    if (el.hasAttribute("tabindex")) return;
    el.tabIndex = 0;
    if (!el.hasAttribute("role")) el.setAttribute("role", "region");
    if (el.hasAttribute("aria-label") || el.hasAttribute("aria-labelledby")) return;
    const legenda = el.querySelector("caption");
    if (legenda && legenda.id) el.setAttribute("aria-labelledby", legenda.id);
    else el.setAttribute("aria-label", legenda && legenda.textContent.trim() ? legenda.textContent.trim() : "Tabela (role para os lados)");
  }

  function rolagensAcessiveis(raiz) {
    if (raiz.matches && raiz.matches(".tabela-rolagem")) rolagemAcessivel(raiz);
    if (raiz.querySelectorAll) raiz.querySelectorAll(".tabela-rolagem").forEach(rolagemAcessivel);
  }

  function iniciar() {
    mostrarEquipamento();
    rolagensAcessiveis(document.body);
    new MutationObserver(function (mudancas) {
      mudancas.forEach(function (m) { m.addedNodes.forEach(rolagensAcessiveis); });
    }).observe(document.body, { childList: true, subtree: true });
  }

  if (document.readyState === "loading") {
    document.addEventListener("DOMContentLoaded", iniciar);
  } else {
    iniciar();
  }
})();
