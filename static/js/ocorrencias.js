/* Events page: the station's events of a period (today by default), newest
   first, ten per page with previous/next, filtered by kind and by delivery
   to the central server. */
(function () {
  "use strict";

  const form = document.getElementById("filtro-ocorrencias");
  const inicio = document.getElementById("inicio");
  const fim = document.getElementById("fim");
  const codigo = document.getElementById("codigo");
  const entrega = document.getElementById("entrega");
  const erroFiltro = document.getElementById("filtro-erro");
  const mensagem = document.getElementById("ocorrencias-mensagem");
  const bloco = document.getElementById("bloco-ocorrencias");
  const corpo = document.getElementById("ocorrencias-corpo");
  const anterior = document.getElementById("pagina-anterior");
  const proxima = document.getElementById("pagina-proxima");
  const info = document.getElementById("pagina-info");

  let filtro = null;   // the filter of the shown list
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
  function minuto(valor) { return valor ? valor.slice(0, 16) : ""; }

  function celula(conteudo, classe) {
    const td = document.createElement("td");
    if (classe) td.className = classe;
    if (conteudo instanceof Node) td.append(conteudo); else td.textContent = conteudo;
    return td;
  }

  // "YYYY-MM-DD HH:MM:SS" as two unbreakable parts.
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

  function estado(texto, tipo) {
    const s = document.createElement("span");
    s.className = "estado estado-" + tipo;
    s.textContent = texto;
    return s;
  }

  function descricao(r) {
    const f = document.createDocumentFragment();
    const t = document.createElement("span");
    t.textContent = r.descricao === null ? "Ocorrência sem descrição" : r.descricao;
    const c = document.createElement("span");
    c.className = "nota codigo-ocorrencia";
    c.textContent = " (código " + r.codigo_evento + ")";
    f.append(t, c);
    return f;
  }

  function envio(r) {
    if (r.enviado_servidor === 1) return estado("Entregue", "ok");
    if (r.descricao === null) return estado("Não será enviada", "alerta");
    return estado("Pendente", "neutro");
  }

  function mostrar(resposta) {
    const linhas = [];
    for (const r of resposta.registros) {
      const tr = document.createElement("tr");
      tr.append(celula(dataEHora(r.data_hora_registro), "numero celula-janela"), celula(descricao(r)), celula(envio(r)));
      linhas.push(tr);
    }
    if (linhas.length === 0) {
      const tr = document.createElement("tr");
      const td = celula(resposta.pagina_atual > 1 ? "Não há mais ocorrências com este filtro." : "Nenhuma ocorrência com este filtro.", "celula-vazia");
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
    if (novoFiltro.codigo !== "") q.set("codigo", novoFiltro.codigo);
    if (novoFiltro.entrega !== "") q.set("entrega", novoFiltro.entrega);
    try {
      const resposta = await Estacao.buscarJSON("/api/ocorrencias/busca?" + q.toString());
      filtro = novoFiltro;
      mostrar(resposta);
      Estacao.limparMensagem(mensagem);
      Estacao.marcarDesatualizado(bloco, false);
    } catch (e) {
      Estacao.mostrarMensagem(mensagem, "Não foi possível buscar as ocorrências. " + Estacao.textoErro(e));
      if (filtro) {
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

  function lerFiltro() {
    inicio.removeAttribute("aria-invalid");
    fim.removeAttribute("aria-invalid");
    erroFiltro.textContent = "";
    const de = minuto(inicio.value), ate = minuto(fim.value);
    if (!de) { inicio.setAttribute("aria-invalid", "true"); erroFiltro.textContent = "Informe o início do período."; inicio.focus(); return null; }
    if (!ate) { fim.setAttribute("aria-invalid", "true"); erroFiltro.textContent = "Informe o fim do período."; fim.focus(); return null; }
    if (ate < de) { fim.setAttribute("aria-invalid", "true"); erroFiltro.textContent = "O fim do período vem antes do início."; fim.focus(); return null; }
    return { inicio: de, fim: ate, codigo: codigo.value, entrega: entrega.value };
  }

  // The kinds for the filter; without them the list still works, unfiltered by kind.
  async function carregarTipos() {
    try {
      const r = await Estacao.buscarJSON("/api/ocorrencias/tipos");
      for (const t of r.tipos) {
        const o = document.createElement("option");
        o.value = String(t.codigo);
        o.textContent = t.codigo + " · " + t.descricao;
        codigo.append(o);
      }
    } catch (e) {
      codigo.title = "Tipos indisponíveis: " + Estacao.textoErro(e);
    }
  }

  form.addEventListener("submit", function (ev) {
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

  definirHoje();
  carregarTipos();
  buscar(lerFiltro(), 1);
})();
