/* Samples page, beside the list (static/js/amostras.js): a window with a file
   opens into its per-lane table (/api/amostras/janela) with a link to the raw
   file; the period chosen in the form exports as CSV per window and lane, or
   per vehicle with a progress bar (the reply streams; its line count comes
   first, in the X-Total-Linhas header), in the format chosen: the standard
   CSV or the spreadsheet format for pt-BR (/api/.../planilha). */
(function () {
  "use strict";

  const BANDAS = ["< 40", "40–60", "60–80", "80–100", "100–120", "120–140", "≥ 140"];
  const lista = document.getElementById("amostras-corpo");
  const bloco = document.getElementById("bloco-janela");
  const titulo = document.getElementById("titulo-janela");
  const cabeca = document.getElementById("janela-cabeca");
  const corpo = document.getElementById("janela-corpo");
  const baixar = document.getElementById("janela-baixar");
  const mensagemJanela = document.getElementById("janela-mensagem");
  const inicio = document.getElementById("inicio");
  const fim = document.getElementById("fim");
  const linkAmostras = document.getElementById("exportar-amostras");
  const botaoPassagens = document.getElementById("exportar-passagens");
  const progresso = document.getElementById("exportar-progresso");
  const barra = document.getElementById("barra-exportacao");
  const contagem = document.getElementById("exportar-contagem");
  const mensagemExportar = document.getElementById("exportar-mensagem");

  function th(texto, escopo) {
    const c = document.createElement("th");
    c.scope = escopo || "col";
    c.textContent = texto;
    return c;
  }
  function td(texto) {
    const c = document.createElement("td");
    c.className = "numero";
    c.textContent = String(texto);
    return c;
  }

  function mostrarJanela(d, janela) {
    const nomes = [];
    for (let i = 0; i < 10; i++) nomes.push(d.nomes_categorias[i] || (i === 9 ? "Outros" : "Categoria " + (i + 1)));
    // Cells without any vehicle in every lane are left out to keep the table narrow.
    const usadas = nomes.map(function (_, i) { return d.faixas.some(function (f) { return f.categorias[i] > 0; }); });
    const cab = document.createElement("tr");
    cab.append(th("Faixa"));
    nomes.forEach(function (n, i) { if (usadas[i]) cab.append(th(n)); });
    BANDAS.forEach(function (b) { cab.append(th(b + " km/h")); });
    cab.append(th("Vel. média (km/h)"), th("Compr. médio (cm)"), th("Veíc./min"));
    cabeca.replaceChildren(cab);
    const linhas = d.faixas.map(function (f) {
      const tr = document.createElement("tr");
      tr.append(th("Faixa " + f.faixa, "row"));
      f.categorias.forEach(function (n, i) { if (usadas[i]) tr.append(td(n)); });
      f.velocidades.slice(0, 7).forEach(function (n) { tr.append(td(n)); });
      tr.append(td(f.velocidade_media), td(f.comprimento_medio), td(f.gap_medio));
      return tr;
    });
    corpo.replaceChildren(...linhas);
    titulo.textContent = "Janela de " + janela + " (" + d.tempo_amostra + " min)";
  }

  async function abrir(nome, janela) {
    bloco.hidden = false;
    baixar.href = "/api/amostras/arquivo?" + new URLSearchParams({ nome: nome, baixar: "1" }).toString();
    corpo.replaceChildren();
    titulo.textContent = "Janela de " + janela;
    try {
      mostrarJanela(await Estacao.buscarJSON("/api/amostras/janela?" + new URLSearchParams({ nome: nome }).toString()), janela);
      Estacao.limparMensagem(mensagemJanela);
    } catch (e) {
      Estacao.mostrarMensagem(mensagemJanela, "Não foi possível abrir a janela. " + Estacao.textoErro(e));
    }
    titulo.focus();
  }

  lista.addEventListener("click", function (ev) {
    const b = ev.target.closest("button.abrir-janela");
    if (b) abrir(b.dataset.nome, b.dataset.janela);
  });

  function periodo() {
    return new URLSearchParams({ inicio: inicio.value.slice(0, 16), fim: fim.value.slice(0, 16) }).toString();
  }

  // "csv": the standard CSV; "planilha": the pt-BR spreadsheet format.
  function formato() {
    const marcado = document.querySelector('input[name="formato"]:checked');
    return marcado && marcado.value === "planilha" ? "planilha" : "csv";
  }

  linkAmostras.addEventListener("click", function () { linkAmostras.href = "/api/amostras/" + formato() + "?" + periodo(); });

  function nomeArquivo(resposta, padrao) {
    const m = /filename="([^"]+)"/.exec(resposta.headers.get("Content-Disposition") || "");
    return m ? m[1] : padrao;
  }

  let exportando = false;
  botaoPassagens.addEventListener("click", async function () {
    if (exportando) return;
    exportando = true;
    botaoPassagens.disabled = true;
    Estacao.limparMensagem(mensagemExportar);
    progresso.hidden = false;
    barra.value = 0;
    contagem.textContent = "";
    try {
      let resposta;
      try {
        resposta = await fetch("/api/passagens/" + formato() + "?" + periodo(), { credentials: "same-origin", redirect: "manual", cache: "no-store" });
      } catch (e) {
        throw new Error("Sem comunicação com a estação. Verifique a conexão e tente de novo.");
      }
      if (resposta.type === "opaqueredirect") { window.location.assign("/"); return; }
      if (!resposta.ok) throw new Error("A estação recusou o pedido: " + (await resposta.text()).trim() + " (código " + resposta.status + ").");
      const total = Number(resposta.headers.get("X-Total-Linhas") || "0");
      barra.max = Math.max(total, 1);
      const leitor = resposta.body.getReader();
      const pedacos = [];
      let linhas = -1;  // the header line is not a passage
      for (;;) {
        const { done, value } = await leitor.read();
        if (done) break;
        pedacos.push(value);
        for (let i = 0; i < value.length; i++) if (value[i] === 10) linhas++;
        barra.value = Math.min(linhas, total);
        contagem.textContent = Math.max(linhas, 0) + " de " + total + " passagens";
      }
      const url = URL.createObjectURL(new Blob(pedacos, { type: "text/csv" }));
      const a = document.createElement("a");
      a.href = url;
      a.download = nomeArquivo(resposta, "passagens.csv");
      document.body.append(a);
      a.click();
      a.remove();
      setTimeout(function () { URL.revokeObjectURL(url); }, 60000);
      Estacao.mostrarMensagem(mensagemExportar, "Exportadas " + Math.max(linhas, 0) + " passagens.", "ok");
    } catch (e) {
      Estacao.mostrarMensagem(mensagemExportar, "Não foi possível exportar as passagens. " + (e && e.message ? e.message : ""));
    } finally {
      exportando = false;
      botaoPassagens.disabled = false;
    }
  });
})();
