/* Live page: every passage as the station stores it, and each lane's loop
   diagnostics, from the server-sent events of /api/aovivo/fluxo (read with
   fetch, so a refusal, a limit or an expired session can be told apart).
   Passages are drawn at most once per animation frame; the list keeps the
   newest 30, the page remembers the newest 500 for the lane filter. */
(function () {
  "use strict";
  const corpo = document.getElementById("passagens-corpo");
  if (!corpo) return;
  const estado = document.getElementById("aovivo-estado");
  const filtro = document.getElementById("filtro-faixa");
  const botaoPausa = document.getElementById("botao-pausa");
  const botaoLimpar = document.getElementById("botao-limpar");
  const avisoPausa = document.getElementById("aovivo-pausa");
  const avisoOmitidas = document.getElementById("aovivo-omitidas");
  const listaDiag = document.getElementById("diag-faixas");
  const intervaloDiag = document.getElementById("diag-intervalo");

  const NA_TELA = 30;
  const GUARDADAS = 500;
  const SILENCIO_S = 60;       // a lane without a passage this long is called out
  const SEM_NOTICIAS_MS = 5000;  // the server sends diagnostics every second
  const RECONECTAR_MS = 3000;

  const ROTULOS = {
    "ok": "Laços sem falha",
    "sem passagens": "Sem passagens",
    "tagarela": "Laço tagarela",
    "travado": "Laço travado",
    "sem variação": "Leituras sem variação",
  };

  const umaCasa = new Intl.NumberFormat("pt-BR", { minimumFractionDigits: 1, maximumFractionDigits: 1 });
  const duasCasas = new Intl.NumberFormat("pt-BR", { minimumFractionDigits: 2, maximumFractionDigits: 2 });

  let guardadas = [];      // newest last
  let paraDesenhar = [];   // arrived, not yet drawn
  let desenhoPedido = false;
  let pausado = false;
  let emPausa = 0;
  let omitidas = 0;
  let contagens = new Array(9).fill(0);
  let ultimoDiag = null;
  let ultimoEvento = 0;
  let controle = null;

  function mostrarEstado(texto, tipo) {
    estado.textContent = texto;
    estado.className = "mensagem mensagem-" + tipo;
  }

  function hora(texto) { return typeof texto === "string" && texto.length >= 19 ? texto.slice(11, 19) : "—"; }
  function dataCurta(texto) {
    if (typeof texto !== "string" || texto.length < 19) return "—";
    return texto.slice(8, 10) + "/" + texto.slice(5, 7) + " " + texto.slice(11, 19);
  }
  function segundosEntre(a, b) {  // "YYYY-MM-DD HH:MM:SS" texts, both local
    const ta = Date.parse(a.replace(" ", "T")), tb = Date.parse(b.replace(" ", "T"));
    return Number.isNaN(ta) || Number.isNaN(tb) ? null : Math.round((tb - ta) / 1000);
  }
  function duracao(s) {
    if (s < 60) return s + " s";
    if (s < 3600) return Math.floor(s / 60) + " min";
    return Math.floor(s / 3600) + " h " + Math.floor((s % 3600) / 60) + " min";
  }

  function celula(texto, classe) {
    const td = document.createElement("td");
    td.textContent = texto;
    if (classe) td.className = classe;
    return td;
  }

  function linha(p) {
    const tr = document.createElement("tr");
    tr.dataset.id = p.id;
    tr.dataset.mensagem = p.mensagem;
    tr.dataset.faixa = p.faixa;
    tr.append(
      celula(hora(p.data_hora)),
      celula(String(p.faixa), "numero"),
      celula(p.velocidade_kmh === null ? "—" : umaCasa.format(p.velocidade_kmh), "numero"),
      celula(p.comprimento_m === null ? "—" : duasCasas.format(p.comprimento_m), "numero"),
      celula(p.classe === null ? "—" : p.classe),
      celula(p.intervalo_s === null ? "—" : p.intervalo_s + " s", "numero"));
    return tr;
  }

  function passaFiltro(p) { return filtro.value === "" || String(p.faixa) === filtro.value; }

  function linhaVazia(texto) {
    const tr = document.createElement("tr");
    tr.className = "linha-vazia";
    const td = celula(texto, "celula-vazia");
    td.colSpan = 6;
    tr.append(td);
    return tr;
  }

  function redesenhar() {
    paraDesenhar = [];
    const escolhidas = guardadas.filter(passaFiltro).slice(-NA_TELA).reverse();
    if (escolhidas.length === 0) {
      corpo.replaceChildren(linhaVazia(filtro.value === "" ? "Aguardando passagens…" : "Aguardando passagens da faixa " + filtro.value + "…"));
      return;
    }
    corpo.replaceChildren(...escolhidas.map(linha));
  }

  function desenhar() {
    desenhoPedido = false;
    if (pausado || paraDesenhar.length === 0) return;
    const novas = paraDesenhar.filter(passaFiltro).slice(-NA_TELA);
    paraDesenhar = [];
    if (novas.length === 0) return;
    const vazia = corpo.querySelector(".linha-vazia");
    if (vazia) vazia.remove();
    const fragmento = document.createDocumentFragment();
    for (let i = novas.length - 1; i >= 0; i--) fragmento.append(linha(novas[i]));
    corpo.prepend(fragmento);
    while (corpo.rows.length > NA_TELA) corpo.deleteRow(-1);
  }

  function receberPassagens(lista) {
    for (const p of lista) {
      if (p.faixa >= 0 && p.faixa <= 8) contagens[p.faixa]++;
      guardadas.push(p);
    }
    if (guardadas.length > GUARDADAS) guardadas = guardadas.slice(-GUARDADAS);
    if (pausado) {
      emPausa += lista.length;
      avisoPausa.textContent = "Lista em pausa: " + emPausa + " passagens novas não mostradas (as contagens seguem).";
    } else {
      paraDesenhar.push(...lista);
      if (paraDesenhar.length > NA_TELA) paraDesenhar = paraDesenhar.slice(-NA_TELA);
      if (!desenhoPedido) {
        desenhoPedido = true;
        requestAnimationFrame(desenhar);
      }
    }
    atualizarContagens();
  }

  function textoContagem(n) { return contagens[n] + (contagens[n] === 1 ? " veículo" : " veículos") + " desde a abertura"; }

  function atualizarContagens() {
    for (let n = 1; n <= 8; n++) {
      const s = document.querySelector("#diag-faixa-" + n + " .diag-contagem");
      if (s) s.textContent = textoContagem(n);
    }
  }

  function dado(dl, nome, valor, classe) {
    const dt = document.createElement("dt");
    dt.textContent = nome;
    const dd = document.createElement("dd");
    dd.textContent = valor;
    if (classe) dd.className = classe;
    dl.append(dt, dd);
  }

  function rotulo(texto, tipo) {
    const s = document.createElement("span");
    s.className = "estado estado-" + tipo;
    s.textContent = texto;
    return s;
  }

  // The collector's state of the lane, its reason in words, and the tile's colour.
  function avaliacao(f) {
    if (f.esta_ativa !== 1) return { texto: "Faixa desativada", tipo: "neutro", motivo: "O coletor não avalia faixas desativadas." };
    const s = f.saude;
    if (!s) return { texto: "Sem avaliação do coletor", tipo: "neutro", motivo: "O coletor ainda não gravou o estado desta faixa." };
    if (!s.atual) return { texto: "Avaliação desatualizada", tipo: "neutro", motivo: "O coletor não atualiza o estado desde " + dataCurta(s.atualizado_em) + "." };
    const desde = " desde " + dataCurta(s.desde);
    switch (s.estado) {
      case "ok": return { texto: ROTULOS.ok, tipo: "ok", motivo: "Nenhuma regra de falha do coletor se aplica" + desde + "." };
      case "tagarela": return { texto: ROTULOS.tagarela + desde, tipo: "alerta",
        motivo: "Contagens em excesso: " + f.veiculos_bin + " veículos no último intervalo de 30 s." };
      case "sem passagens": return { texto: ROTULOS["sem passagens"] + desde, tipo: "alerta",
        motivo: f.ultima_passagem ? "Nenhuma passagem desde " + dataCurta(f.ultima_passagem) + "." : "Nenhuma passagem registrada nesta faixa." };
      case "travado": return { texto: ROTULOS.travado + desde, tipo: "alerta",
        motivo: "Laço ocupado sem interrupção: " + umaCasa.format(f.ocupacao_bin_pct) + " % de ocupação no último intervalo de 30 s." };
      case "sem variação": return { texto: ROTULOS["sem variação"] + desde, tipo: "alerta",
        motivo: f.identicas ? "Leituras idênticas: " + f.identicas.quantidade + " seguidas desde " + dataCurta(f.identicas.desde) + "." : "Todas as leituras recentes iguais." };
      default: return { texto: s.estado + desde, tipo: "alerta", motivo: "" };
    }
  }

  function cartaoFaixa(n) {
    let li = document.getElementById("diag-faixa-" + n);
    if (!li) {
      li = document.createElement("li");
      li.id = "diag-faixa-" + n;
      li.className = "diag-faixa";
      listaDiag.append(li);
    }
    return li;
  }

  function desenharDiagnostico(d) {
    intervaloDiag.textContent = "Último intervalo completo de 30 s: " + hora(d.bin.inicio) + " a " + hora(d.bin.fim) + ".";
    for (const f of d.faixas || []) {
      const n = f.numero_faixa;
      const li = cartaoFaixa(n);
      const a = avaliacao(f);
      li.className = "diag-faixa diag-" + a.tipo;
      const h = document.createElement("h3");
      const contagem = document.createElement("span");
      contagem.className = "diag-contagem numero";
      contagem.textContent = textoContagem(n);
      h.append("Faixa " + n, contagem);
      const motivo = document.createElement("p");
      motivo.className = "diag-motivo";
      motivo.textContent = a.motivo;
      const dl = document.createElement("dl");
      dl.className = "dados";
      dado(dl, "Ocupação (30 s)", umaCasa.format(f.ocupacao_bin_pct) + " %", "numero");
      dado(dl, "Veículos (30 s)", String(f.veiculos_bin), "numero");
      dado(dl, "No intervalo atual", String(f.veiculos_bin_aberto), "numero");
      let silencio = null;
      if (f.ultima_passagem) {
        const s = segundosEntre(f.ultima_passagem, d.agora);
        dado(dl, "Última passagem", hora(f.ultima_passagem) + (s !== null && s >= 0 ? " (há " + duracao(s) + ")" : ""), "numero");
        if (s !== null && s >= SILENCIO_S) silencio = "Ao vivo: nenhuma passagem há " + duracao(s) + ".";
      } else {
        dado(dl, "Última passagem", "nenhuma");
        silencio = "Ao vivo: nenhuma passagem registrada nesta faixa.";
      }
      const id = f.identicas;
      dado(dl, "Leituras idênticas", id ? id.quantidade + " seguidas (" + id.tempo_velocidade_ms + " ms / " + id.tempo_ocupacao_ms + " ms) desde " + hora(id.desde) : "nenhuma", "numero");
      const partes = [h, rotulo(a.texto, a.tipo), motivo];
      if (silencio && f.esta_ativa === 1) {
        const p = document.createElement("p");
        p.className = "diag-silencio";
        p.textContent = silencio;
        partes.push(p);
      }
      partes.push(dl);
      li.replaceChildren(...partes);
    }
  }

  function tratarEvento(bloco) {
    let nome = "message";
    const dados = [];
    for (const l of bloco.split("\n")) {
      if (l.startsWith("event:")) nome = l.slice(6).trim();
      else if (l.startsWith("data:")) dados.push(l.slice(5).replace(/^ /, ""));
    }
    if (dados.length === 0) return;
    const valor = JSON.parse(dados.join("\n"));
    ultimoEvento = Date.now();
    if (nome === "passagens") {
      receberPassagens(valor);
    } else if (nome === "omitidas") {
      omitidas += valor.quantidade;
      avisoOmitidas.textContent = omitidas + " passagens gravadas com atraso (banco de dados lento) não foram listadas; as contagens das faixas no coletor as incluem.";
      avisoOmitidas.hidden = false;
    } else if (nome === "faixas") {
      ultimoDiag = valor;
      desenharDiagnostico(valor);
      if (valor.banco === false) mostrarEstado("Ao vivo, mas o banco de dados não responde: novas passagens aparecem quando ele voltar.", "erro");
      else mostrarEstado("Ao vivo: conectado à estação.", "ok");
    }
  }

  function reconectar(ms, texto, tipo) {
    if (texto) mostrarEstado(texto, tipo || "erro");
    setTimeout(conectar, ms);
  }

  async function conectar() {
    controle = new AbortController();
    let resposta;
    try {
      resposta = await fetch("/api/aovivo/fluxo", {
        credentials: "same-origin", redirect: "manual", cache: "no-store",
        headers: { Accept: "text/event-stream" }, signal: controle.signal,
      });
    } catch (e) {
      reconectar(RECONECTAR_MS, "Sem comunicação com a estação. Tentando de novo…");
      return;
    }
    if (resposta.type === "opaqueredirect" || (resposta.status >= 300 && resposta.status < 400)) {
      window.location.assign("/");  // the session has ended
      return;
    }
    if (resposta.status === 503) {
      const espera = (parseInt(resposta.headers.get("Retry-After"), 10) || 10) * 1000;
      reconectar(espera, "Muitas pessoas acompanham esta estação ao vivo agora. Nova tentativa em " + espera / 1000 + " s.");
      return;
    }
    if (!resposta.ok || !resposta.body) {
      reconectar(RECONECTAR_MS * 3, "A estação recusou a transmissão (código " + resposta.status + "). Tentando de novo…");
      return;
    }
    mostrarEstado("Ao vivo: conectado à estação.", "ok");
    ultimoEvento = Date.now();
    const leitor = resposta.body.getReader();
    const decodificador = new TextDecoder();
    let resto = "";
    try {
      for (;;) {
        const { value, done } = await leitor.read();
        if (done) break;
        resto += decodificador.decode(value, { stream: true });
        let fim;
        while ((fim = resto.indexOf("\n\n")) >= 0) {
          const bloco = resto.slice(0, fim);
          resto = resto.slice(fim + 2);
          tratarEvento(bloco);
        }
      }
    } catch (e) {
      /* cut short: reconnect below */
    }
    reconectar(RECONECTAR_MS, "A transmissão foi interrompida. Reconectando…");
  }

  // Diagnostics come every second; a silence means the link (or the
  // station's reader) stalled.
  setInterval(function () {
    if (!ultimoEvento) return;
    const parado = Date.now() - ultimoEvento;
    if (parado > SEM_NOTICIAS_MS) {
      mostrarEstado("Sem notícias da estação há " + Math.round(parado / 1000) + " s; os valores abaixo podem estar desatualizados.", "erro");
      if (parado > 3 * SEM_NOTICIAS_MS && controle) {
        ultimoEvento = Date.now();
        controle.abort();
      }
    }
  }, 1000);

  filtro.addEventListener("change", redesenhar);
  botaoPausa.addEventListener("click", function () {
    pausado = !pausado;
    botaoPausa.setAttribute("aria-pressed", String(pausado));
    botaoPausa.textContent = pausado ? "Continuar lista" : "Pausar lista";
    avisoPausa.hidden = !pausado;
    emPausa = 0;
    avisoPausa.textContent = "Lista em pausa: 0 passagens novas não mostradas (as contagens seguem).";
    if (!pausado) redesenhar();
  });
  botaoLimpar.addEventListener("click", function () {
    guardadas = [];
    paraDesenhar = [];
    emPausa = 0;
    omitidas = 0;
    avisoOmitidas.hidden = true;
    contagens = new Array(9).fill(0);
    if (pausado) avisoPausa.textContent = "Lista em pausa: 0 passagens novas não mostradas (as contagens seguem).";
    redesenhar();
    if (ultimoDiag) desenharDiagnostico(ultimoDiag);
  });

  conectar();
})();
