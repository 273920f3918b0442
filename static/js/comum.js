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

   Also, on every page with an element #numero-equipamento, the station's
   equipment number is read from /api/config and shown there. */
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

  function horaAtual(data) {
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

  window.Estacao = {
    buscarJSON: buscarJSON,
    enviarJSON: enviarJSON,
    mostrarMensagem: mostrarMensagem,
    limparMensagem: limparMensagem,
    marcarDesatualizado: marcarDesatualizado,
    atualizarPeriodicamente: atualizarPeriodicamente,
    textoErro: textoErro,
  };

  if (document.readyState === "loading") {
    document.addEventListener("DOMContentLoaded", mostrarEquipamento);
  } else {
    mostrarEquipamento();
  }
})();
