/* Samples page: the windows of a period (today by default), newest first,
   ten per page with previous/next. */
(function () {
  "use strict";

  const form = document.getElementById("filtro-amostras");
  const inicio = document.getElementById("inicio");
  const fim = document.getElementById("fim");
  const erroFiltro = document.getElementById("filtro-erro");
  const mensagem = document.getElementById("amostras-mensagem");
  const bloco = document.getElementById("bloco-amostras");
  const corpo = document.getElementById("amostras-corpo");
  const anterior = document.getElementById("pagina-anterior");
  const proxima = document.getElementById("pagina-proxima");
  const info = document.getElementById("pagina-info");

  let periodo = null;   // the period of the shown list
  let pagina = 1;
  let ocupado = false;

  function doisDigitos(n) { return String(n).padStart(2, "0"); }
  function hoje() {
    const d = new Date();
    return d.getFullYear() + "-" + doisDigitos(d.getMonth() + 1) + "-" + doisDigitos(d.getDate());
  }
  function definirHoje() {
    inicio.value = hoje() + "T00:00";
    fim.value = hoje() + "T23:59";
  }

  // The form's YYYY-MM-DDTHH:MM, whatever the browser keeps (some add seconds).
  function minuto(valor) { return valor ? valor.slice(0, 16) : ""; }

  function celula(texto, classe) {
    const td = document.createElement("td");
    if (classe) td.className = classe;
    if (texto instanceof Node) td.append(texto); else td.textContent = texto;
    return td;
  }

  // "YYYY-MM-DD HH:MM:SS" as two unbreakable parts, so a narrow screen wraps
  // between date and time, never inside them.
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

  // A window with a file opens into its per-lane table (static/js/amostras_janela.js).
  function botaoJanela(r) {
    const b = document.createElement("button");
    b.type = "button";
    b.className = "botao-ligacao abrir-janela";
    b.dataset.nome = r.nome_arquivo;
    b.dataset.janela = r.data_hora_janela;
    b.textContent = r.nome_arquivo;
    b.title = "Abrir a tabela por faixa desta janela";
    return b;
  }

  function mostrar(resposta) {
    const linhas = [];
    for (const r of resposta.registros) {
      const tr = document.createElement("tr");
      const estado = document.createElement("span");
      estado.className = "estado " + (r.enviado_servidor === 1 ? "estado-ok" : "estado-neutro");
      estado.textContent = r.enviado_servidor === 1 ? "Entregue" : "Pendente";
      tr.append(celula(dataEHora(r.data_hora_janela), "numero celula-janela"),
        celula(r.nome_arquivo === "vazio" ? "vazio (sem passagens)" : botaoJanela(r)),
        celula(estado));
      linhas.push(tr);
    }
    if (linhas.length === 0) {
      const tr = document.createElement("tr");
      const td = celula(resposta.pagina_atual > 1 ? "Não há mais janelas neste período." : "Nenhuma janela neste período.", "celula-vazia");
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

  async function buscar(novaPeriodo, novaPagina) {
    if (ocupado) return;
    ocupado = true;
    anterior.disabled = true;
    proxima.disabled = true;
    const q = new URLSearchParams({ inicio: novaPeriodo.inicio, fim: novaPeriodo.fim, pagina: String(novaPagina) });
    try {
      const resposta = await Estacao.buscarJSON("/api/amostras/busca?" + q.toString());
      periodo = novaPeriodo;
      mostrar(resposta);
      Estacao.limparMensagem(mensagem);
      Estacao.marcarDesatualizado(bloco, false);
    } catch (e) {
      Estacao.mostrarMensagem(mensagem, "Não foi possível buscar as amostras. " + Estacao.textoErro(e));
      // Keep what was shown; its buttons stay usable for the period shown.
      if (periodo) {
        Estacao.marcarDesatualizado(bloco, true);
        anterior.disabled = pagina <= 1;
        proxima.disabled = false;
      } else {
        corpo.replaceChildren();
      }
    } finally {
      ocupado = false;
    }
  }

  function lerPeriodo() {
    inicio.removeAttribute("aria-invalid");
    fim.removeAttribute("aria-invalid");
    erroFiltro.textContent = "";
    const de = minuto(inicio.value), ate = minuto(fim.value);
    if (!de) { inicio.setAttribute("aria-invalid", "true"); erroFiltro.textContent = "Informe o início do período."; inicio.focus(); return null; }
    if (!ate) { fim.setAttribute("aria-invalid", "true"); erroFiltro.textContent = "Informe o fim do período."; fim.focus(); return null; }
    if (ate < de) { fim.setAttribute("aria-invalid", "true"); erroFiltro.textContent = "O fim do período vem antes do início."; fim.focus(); return null; }
    return { inicio: de, fim: ate };
  }

  form.addEventListener("submit", function (ev) {
    ev.preventDefault();
    const p = lerPeriodo();
    if (p) buscar(p, 1);
  });
  document.getElementById("botao-hoje").addEventListener("click", function () {
    definirHoje();
    buscar(lerPeriodo(), 1);
  });
  anterior.addEventListener("click", function () { if (periodo && pagina > 1) buscar(periodo, pagina - 1); });
  proxima.addEventListener("click", function () { if (periodo) buscar(periodo, pagina + 1); });

  definirHoje();
  buscar(lerPeriodo(), 1);
})();
