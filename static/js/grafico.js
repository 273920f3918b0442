/* Small charts drawn as inline SVG, with no library: bars (optionally stacked
   in series) over labelled categories. Every chart carries a <title> and a
   <desc> (role="img", aria-labelledby) and comes with a table of the same
   numbers inside a <details> element, for screen readers and for anyone who
   wants the figures.

   Grafico.barras(destino, opcoes) replaces the content of `destino` with:
     <figure class="grafico"> <svg …> <figcaption> <details><table>
   opcoes:
     id         prefix for the element ids (unique on the page)
     titulo     the chart's title (also the figure caption)
     descricao  one sentence saying what it shows
     rotulos    labels of the x axis (one per bar or stack)
     rotulosEixo  shorter forms of `rotulos` to write under the bars
                (optional; the table and the bars' titles keep `rotulos`)
     series     [{ nome, valores: [numbers, one per label] }]; stacked in order
     rotuloX, rotuloY   axis names with their units, e.g. "Hora do dia",
                "Veículos"; written beside the axes and as table headers
     linhas     true: one line per series (points joined, a gap where a value
                is null) instead of stacked bars
     passoRotulo  show at most one x label every `passoRotulo` bars; labels
                are thinned further until they fit the width drawn, so they
                never overlap (on a phone fewer labels show)
   The table scrolls inside its own box and can be reached (and scrolled)
   with the keyboard.
   Returns the <svg> element. */
(function () {
  "use strict";

  const NS = "http://www.w3.org/2000/svg";
  // Distinguishable on white and in grey scale order; the legend carries the
  // names, so colour is never the only cue.
  const CORES = ["#0b4f8a", "#d9730d", "#1a6b33", "#a3161a", "#6b3fa0", "#00838f", "#8d6e00", "#4a5561"];

  function el(nome, atributos, texto) {
    const e = document.createElementNS(NS, nome);
    for (const [k, v] of Object.entries(atributos || {})) e.setAttribute(k, String(v));
    if (texto !== undefined) e.textContent = texto;
    return e;
  }

  // A round upper bound for the axis: 1, 2 or 5 times a power of ten.
  function teto(maximo) {
    if (maximo <= 0) return 1;
    const p = Math.pow(10, Math.floor(Math.log10(maximo)));
    for (const m of [1, 2, 5, 10]) if (m * p >= maximo) return m * p;
    return 10 * p;
  }

  function tabela(opcoes) {
    const t = document.createElement("table");
    t.className = "tabela grafico-tabela";
    const cap = document.createElement("caption");
    cap.textContent = opcoes.titulo;
    t.append(cap);
    const cab = document.createElement("tr");
    for (const texto of [opcoes.rotuloX || ""].concat(opcoes.series.map(function (s) { return s.nome; }))) {
      const th = document.createElement("th");
      th.scope = "col";
      th.textContent = texto;
      cab.append(th);
    }
    const thead = document.createElement("thead");
    thead.append(cab);
    const tbody = document.createElement("tbody");
    opcoes.rotulos.forEach(function (rotulo, i) {
      const tr = document.createElement("tr");
      const th = document.createElement("th");
      th.scope = "row";
      th.textContent = rotulo;
      tr.append(th);
      for (const s of opcoes.series) {
        const td = document.createElement("td");
        td.className = "numero";
        const v = s.valores[i];
        td.textContent = v === null || v === undefined ? "—" : String(v);
        tr.append(td);
      }
      tbody.append(tr);
    });
    t.append(thead, tbody);
    return t;
  }

  function barras(destino, opcoes) {
    // Drawn at the width it is shown at, so the text is not stretched; a
    // later resize stretches the drawing (preserveAspectRatio none) until
    // the next refresh draws it again.
    const largura = Math.max(300, Math.round(destino.clientWidth || 640));
    const altura = 240, margem = { esq: 58, dir: 8, topo: 10, base: 46 };
    const n = opcoes.rotulos.length;
    const somas = opcoes.rotulos.map(function (_, i) {
      return opcoes.series.reduce(function (a, s) { return a + (s.valores[i] || 0); }, 0);
    });
    const todos = opcoes.linhas
      ? opcoes.series.reduce(function (a, s) { return a.concat(s.valores.filter(function (v) { return v !== null && v !== undefined; })); }, [])
      : somas;
    const maximo = teto(Math.max.apply(null, [0].concat(todos)));
    const areaL = largura - margem.esq - margem.dir, areaA = altura - margem.topo - margem.base;
    const passo = areaL / Math.max(n, 1);
    const larguraBarra = Math.max(1, passo * 0.8);

    const idTitulo = opcoes.id + "-titulo", idDesc = opcoes.id + "-desc";
    const svg = el("svg", {
      id: opcoes.id, class: "grafico-svg", viewBox: "0 0 " + largura + " " + altura, role: "img",
      "aria-labelledby": idTitulo + " " + idDesc, preserveAspectRatio: "none"
    });
    svg.append(el("title", { id: idTitulo }, opcoes.titulo));
    const total = somas.reduce(function (a, b) { return a + b; }, 0);
    svg.append(el("desc", { id: idDesc }, opcoes.descricao + (opcoes.linhas ? "" : " Total: " + total + ".")));

    // Grid and y axis: 0, half, top.
    // The middle line only where it falls on a whole number.
    for (const f of (maximo % 2 === 0 ? [0, 0.5, 1] : [0, 1])) {
      const y = margem.topo + areaA * (1 - f);
      svg.append(el("line", { x1: margem.esq, x2: largura - margem.dir, y1: y, y2: y, class: "grafico-grade" }));
      svg.append(el("text", { x: margem.esq - 4, y: y + 4, "text-anchor": "end", class: "grafico-eixo" }, String(Math.round(maximo * f))));
    }
    const barrasG = el("g", { class: "grafico-barras" });
    if (opcoes.linhas) {
      opcoes.series.forEach(function (s, k) {
        let d = "";
        let aberto = false;
        s.valores.forEach(function (v, i) {
          if (v === null || v === undefined) { aberto = false; return; }
          const x = margem.esq + i * passo + passo / 2, y = margem.topo + areaA * (1 - v / maximo);
          d += (aberto ? " L " : " M ") + x.toFixed(1) + " " + y.toFixed(1);
          aberto = true;
          const ponto = el("circle", { cx: x, cy: y, r: 2.5, fill: CORES[k % CORES.length], class: "grafico-ponto",
            "data-serie": s.nome, "data-rotulo": opcoes.rotulos[i], "data-valor": v });
          ponto.append(el("title", {}, opcoes.rotulos[i] + " · " + s.nome + ": " + v));
          barrasG.append(ponto);
        });
        if (d) barrasG.append(el("path", { d: d.trim(), fill: "none", stroke: CORES[k % CORES.length], "stroke-width": 2, class: "grafico-linha", "data-serie": s.nome }));
      });
    }
    if (!opcoes.linhas) opcoes.rotulos.forEach(function (rotulo, i) {
      let base = 0;
      opcoes.series.forEach(function (s, k) {
        const v = s.valores[i] || 0;
        if (v <= 0) return;
        const h = areaA * v / maximo;
        const y = margem.topo + areaA * (1 - (base + v) / maximo);
        const r = el("rect", {
          x: margem.esq + i * passo + (passo - larguraBarra) / 2, y: y, width: larguraBarra, height: h,
          fill: CORES[k % CORES.length], class: "grafico-barra", "data-serie": s.nome, "data-rotulo": rotulo, "data-valor": v
        });
        r.append(el("title", {}, rotulo + " · " + s.nome + ": " + v));
        barrasG.append(r);
        base += v;
      });
    });
    svg.append(barrasG);
    // Labels thinned to fit: each takes its text's width (11 px font, at
    // most 6.6 px a character) plus a gap; one label in every `cada` bars.
    const escritos = opcoes.rotulosEixo || opcoes.rotulos;
    const maiorRotulo = escritos.reduce(function (m, r) { return Math.max(m, String(r).length); }, 1);
    const larguraRotulo = maiorRotulo * 6.6 + 8;
    const cabem = Math.max(1, Math.floor(areaL / larguraRotulo));
    const cada = Math.max(opcoes.passoRotulo || 1, Math.ceil(n / cabem));
    opcoes.rotulos.forEach(function (rotulo, i) {
      if (i % cada !== 0) return;
      svg.append(el("text", { x: margem.esq + i * passo + passo / 2, y: altura - margem.base + 16, "text-anchor": "middle", class: "grafico-eixo grafico-eixo-x" }, escritos[i]));
    });
    // Axis titles, with their units.
    if (opcoes.rotuloX) {
      svg.append(el("text", { x: margem.esq + areaL / 2, y: altura - 6, "text-anchor": "middle", class: "grafico-titulo-eixo" }, opcoes.rotuloX));
    }
    if (opcoes.rotuloY) {
      const yMeio = margem.topo + areaA / 2;
      svg.append(el("text", { x: 12, y: yMeio, "text-anchor": "middle", class: "grafico-titulo-eixo", transform: "rotate(-90 12 " + yMeio + ")" }, opcoes.rotuloY));
    }

    const figura = document.createElement("figure");
    figura.className = "grafico";
    const legenda = document.createElement("ul");
    legenda.className = "grafico-legenda";
    if (opcoes.series.length > 1 || opcoes.linhas) {
      opcoes.series.forEach(function (s, k) {
        const li = document.createElement("li");
        const amostra = document.createElement("span");
        amostra.className = "grafico-cor";
        amostra.style.background = CORES[k % CORES.length];
        amostra.setAttribute("aria-hidden", "true");
        li.append(amostra, " " + s.nome);
        legenda.append(li);
      });
    }
    const cap = document.createElement("figcaption");
    cap.textContent = opcoes.titulo;
    const detalhes = document.createElement("details");
    const resumo = document.createElement("summary");
    resumo.textContent = "Ver os números em tabela";
    // The table scrolls within the screen, and the keyboard can reach it.
    const rolagem = document.createElement("div");
    rolagem.className = "tabela-rolagem";
    rolagem.tabIndex = 0;
    rolagem.setAttribute("role", "region");
    rolagem.setAttribute("aria-label", opcoes.titulo + " (tabela)");
    rolagem.append(tabela(opcoes));
    detalhes.append(resumo, rolagem);
    figura.append(cap, svg, legenda, detalhes);
    destino.replaceChildren(figura);
    return svg;
  }

  window.Grafico = { barras: barras };
})();
