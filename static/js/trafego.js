/* Dashboard: any day's traffic from /api/trafego/dia (today unless a day is
   picked): per lane and for "Todas", vehicles, mean speed, the 15th, 50th,
   85th and 95th percentile speeds, data quality and class mix; by hour
   (chart and table, for "Todas" or one lane); vehicles per sampling window
   (summed by hour when windows are short); the speed distribution; and the
   week up to the day from /api/trafego/semana. Today is refreshed every
   minute; on a failed call the last figures stay, marked as stale. */
(function () {
  "use strict";

  const bloco = document.getElementById("bloco-trafego");
  if (!bloco) return;
  const corpo = document.getElementById("trafego-corpo");
  const mensagem = document.getElementById("trafego-mensagem");
  const qualidade = document.getElementById("trafego-qualidade");
  const graficoJanelas = document.getElementById("grafico-janelas");
  const graficoVelocidades = document.getElementById("grafico-velocidades");
  const graficoHoras = document.getElementById("grafico-horas");
  const graficoPercentis = document.getElementById("grafico-percentis");
  const graficoSemana = document.getElementById("grafico-semana");
  const data = document.getElementById("trafego-data");
  const tituloDia = document.getElementById("trafego-titulo-dia");
  const campoDia = document.getElementById("trafego-dia");
  const botaoHoje = document.getElementById("trafego-hoje");
  const campoFaixa = document.getElementById("trafego-faixa");
  const horasCabeca = document.getElementById("trafego-horas-cabeca");
  const horasCorpo = document.getElementById("trafego-horas-corpo");
  const semanaFim = document.getElementById("semana-fim");
  const semanaCabeca = document.getElementById("semana-cabeca");
  const semanaCorpo = document.getElementById("semana-corpo");

  const BANDAS_CURTAS = ["< 40", "40–60", "60–80", "80–100", "100–120", "120–140", "≥ 140"];

  function kmh(v) { return v === null || v === undefined ? "—" : v + " km/h"; }
  function numero(v) { return v === null || v === undefined ? "—" : String(v); }
  function dataBR(iso) { return iso.split("-").reverse().join("/"); }
  function diaMes(iso) { return iso.slice(8, 10) + "/" + iso.slice(5, 7); }
  function minutos(n) { return n === 1 ? "1 minuto" : n + " minutos"; }
  function plural(n, um, varios) { return n + " " + (n === 1 ? um : varios); }

  function nomeCategoria(categorias, celula) {
    const c = categorias.find(function (x) { return x.celula === celula; });
    if (c && c.descricao) return c.descricao;
    if (c) return "Categoria " + c.id;
    return "Outros";
  }

  // "Automóvel 71 %, Motocicleta 12 %, …" — the largest classes first.
  function mistura(f, categorias) {
    if (!f.veiculos) return "—";
    const partes = [];
    f.categorias.forEach(function (n, celula) { if (n > 0) partes.push([n, nomeCategoria(categorias, celula)]); });
    partes.sort(function (a, b) { return b[0] - a[0]; });
    return partes.map(function (p) { return p[1] + " " + Math.round(100 * p[0] / f.veiculos) + " %"; }).join(", ");
  }

  function celula(conteudo, classe, cabecalho) {
    const c = document.createElement(cabecalho ? "th" : "td");
    if (cabecalho) c.scope = "row";
    if (classe) c.className = classe;
    if (conteudo instanceof Node) c.append(conteudo); else c.textContent = conteudo;
    return c;
  }

  function marcaFalha(texto) {
    const s = document.createElement("span");
    s.className = "marca-falha";
    s.textContent = "⚠ " + texto;
    return s;
  }

  function percentis(f) {
    const p = f.velocidade_percentis || {};
    return [p.p15, p.p50, p.p85, p.p95];
  }

  // The lane's quality: "OK", or its failure states and what they touch.
  function qualidadeFaixa(f) {
    if (!f.janelas_com_falha) return "OK";
    return marcaFalha(f.falhas.join(", ") + ": " + plural(f.veiculos_em_falha, "veículo", "veículos") +
      " em " + plural(f.janelas_com_falha, "janela", "janelas") + " com falha");
  }

  function linha(rotulo, f, categorias, qualidadeTexto) {
    const tr = document.createElement("tr");
    tr.dataset.faixa = String(f.faixa);
    tr.append(celula(rotulo, "", true), celula(String(f.veiculos), "numero trafego-veiculos"),
      celula(kmh(f.velocidade_media), "numero"));
    for (const v of percentis(f)) tr.append(celula(kmh(v), "numero"));
    tr.append(celula(qualidadeTexto, "trafego-qualidade"), celula(mistura(f, categorias), "mistura-classes"));
    return tr;
  }

  function registroEscolhido(d) {
    const n = Number(campoFaixa.value);
    return n ? d.faixas.find(function (f) { return f.faixa === n; }) || d.todas : d.todas;
  }

  function opcoesFaixas(d) {
    const atual = campoFaixa.value;
    const opcoes = [new Option("Todas", "0")].concat(d.faixas.map(function (f) { return new Option("Faixa " + f.faixa, String(f.faixa)); }));
    campoFaixa.replaceChildren(...opcoes);
    campoFaixa.value = opcoes.some(function (o) { return o.value === atual; }) ? atual : "0";
  }

  // For "Todas": which lanes were left out in hour h.
  function foraNaHora(d, h) {
    return d.faixas.filter(function (f) { return f.falha_por_hora[h]; })
      .map(function (f) { return "faixa " + f.faixa + " (" + f.falha_por_hora[h] + ")"; });
  }

  function mostrarHoras(d) {
    const f = registroEscolhido(d);
    const nome = f.faixa ? "faixa " + f.faixa : "todas as faixas";
    Grafico.barras(graficoHoras, {
      id: "svg-horas",
      titulo: "Veículos por hora, " + nome,
      descricao: "Barras: veículos em cada hora do dia " + dataBR(d.data) + (f.faixa ? "." : ", sem as janelas de faixas em falha."),
      rotulos: d.horas,
      rotuloX: "Hora do dia",
      rotuloY: "Veículos",
      series: [{ nome: "Veículos", valores: f.por_hora }]
    });
    const ph = f.velocidade_percentis_por_hora;
    Grafico.barras(graficoPercentis, {
      id: "svg-percentis",
      linhas: true,
      titulo: "Percentis de velocidade por hora, " + nome,
      descricao: "Linhas: V15, V50, V85 e V95 de cada hora do dia (km/h); sem linha nas horas sem veículos.",
      rotulos: d.horas,
      rotuloX: "Hora do dia",
      rotuloY: "Velocidade (km/h)",
      series: [["V15", "p15"], ["V50", "p50"], ["V85", "p85"], ["V95", "p95"]].map(function (p) {
        return { nome: p[0], valores: ph[p[1]] };
      })
    });
    const celulas = d.categorias.map(function (c) { return c.celula; });
    if (f.categorias && f.categorias[9] > 0 && celulas.indexOf(9) < 0) celulas.push(9);
    const cab = document.createElement("tr");
    for (const t of ["Hora", "Veículos", "V15 (km/h)", "V50 (km/h)", "V85 (km/h)", "V95 (km/h)"]
      .concat(celulas.map(function (c) { return nomeCategoria(d.categorias, c); }), ["Qualidade"])) {
      const th = document.createElement("th");
      th.scope = "col";
      th.textContent = t;
      cab.append(th);
    }
    horasCabeca.replaceChildren(cab);
    const linhas = d.horas.map(function (hora, h) {
      const tr = document.createElement("tr");
      tr.append(celula(hora, "numero", true), celula(String(f.por_hora[h]), "numero"));
      for (const p of ["p15", "p50", "p85", "p95"]) tr.append(celula(numero(ph[p][h]), "numero"));
      for (const c of celulas) tr.append(celula(String(f.categorias_por_hora[h][c] || 0), "numero"));
      let q = "OK";
      if (f.faixa && f.falha_por_hora[h]) {
        q = marcaFalha(f.falha_por_hora[h]);
        tr.className = "linha-falha";
      } else if (!f.faixa) {
        const fora = foraNaHora(d, h);
        if (fora.length) q = "Sem " + fora.join(", ");
      }
      tr.append(celula(q));
      return tr;
    });
    horasCorpo.replaceChildren(...linhas);
  }

  function mostrarJanelas(d) {
    const comPassagens = d.faixas.filter(function (f) { return f.veiculos > 0; });
    // Short windows make too many bars to read: summed by hour instead.
    if (d.tempo_amostra < 15) {
      Grafico.barras(graficoJanelas, {
        id: "svg-janelas",
        titulo: "Veículos por hora, por faixa (janelas de " + minutos(d.tempo_amostra) + " somadas por hora)",
        descricao: "Barras empilhadas: cada barra é uma hora do dia, cada cor uma faixa.",
        rotulos: d.horas,
        rotuloX: "Hora do dia",
        rotuloY: "Veículos",
        series: comPassagens.map(function (f) { return { nome: "Faixa " + f.faixa, valores: f.por_hora }; })
      });
      return;
    }
    Grafico.barras(graficoJanelas, {
      id: "svg-janelas",
      titulo: "Veículos por janela de " + minutos(d.tempo_amostra) + ", por faixa",
      descricao: "Barras empilhadas: cada barra é uma janela do dia, cada cor uma faixa.",
      rotulos: d.janelas,
      rotuloX: "Início da janela (hora)",
      rotuloY: "Veículos",
      series: comPassagens.map(function (f) { return { nome: "Faixa " + f.faixa, valores: f.por_janela }; })
    });
  }

  function mostrar(d) {
    const hoje = d.data === d.hoje;
    tituloDia.textContent = hoje ? "Tráfego de hoje" : "Tráfego do dia";
    data.textContent = dataBR(d.data);
    campoDia.max = d.hoje;
    campoDia.min = d.primeiro_dia && d.primeiro_dia < d.hoje ? d.primeiro_dia : d.hoje;
    if (document.activeElement !== campoDia) campoDia.value = d.data;

    const linhas = d.faixas.map(function (f) { return linha("Faixa " + f.faixa, f, d.categorias, qualidadeFaixa(f)); });
    d.faixas.forEach(function (f, i) { if (f.janelas_com_falha) linhas[i].className = "linha-falha"; });
    const todas = linha("Todas", d.todas, d.categorias, d.deixado_de_fora.length ? "Sem as janelas com falha (ver nota)" : "OK");
    todas.className = "linha-total";
    linhas.push(todas);
    corpo.replaceChildren(...linhas);
    if (d.nota_qualidade) {
      qualidade.textContent = d.nota_qualidade;
      qualidade.hidden = false;
    } else {
      qualidade.hidden = true;
      qualidade.textContent = "";
    }

    opcoesFaixas(d);
    mostrarHoras(d);
    mostrarJanelas(d);
    Grafico.barras(graficoVelocidades, {
      id: "svg-velocidades",
      titulo: "Distribuição de velocidades (km/h), todas as faixas",
      descricao: "Veículos do dia por faixa de velocidade" + (d.deixado_de_fora.length ? ", sem as janelas de faixas em falha." : "."),
      rotulos: d.bandas_velocidade,
      rotulosEixo: BANDAS_CURTAS,
      rotuloX: "Velocidade (km/h)",
      rotuloY: "Veículos",
      passoRotulo: 1,
      series: [{ nome: "Veículos", valores: d.todas.velocidades }]
    });
  }

  function mostrarSemana(s) {
    semanaFim.textContent = dataBR(s.dias[s.dias.length - 1]);
    Grafico.barras(graficoSemana, {
      id: "svg-semana",
      titulo: "Veículos por dia, por faixa",
      descricao: "Barras empilhadas: cada barra é um dia da semana até " + dataBR(s.dias[s.dias.length - 1]) + ", cada cor uma faixa.",
      rotulos: s.dias.map(diaMes),
      rotuloX: "Dia",
      rotuloY: "Veículos",
      passoRotulo: 1,
      series: s.faixas.map(function (f) { return { nome: "Faixa " + f.faixa, valores: f.por_dia }; })
    });
    const cab = document.createElement("tr");
    for (const t of ["Dia"].concat(s.faixas.map(function (f) { return "Faixa " + f.faixa; }), ["Todas"])) {
      const th = document.createElement("th");
      th.scope = "col";
      th.textContent = t;
      cab.append(th);
    }
    semanaCabeca.replaceChildren(cab);
    semanaCorpo.replaceChildren(...s.dias.map(function (dia, i) {
      const tr = document.createElement("tr");
      tr.append(celula(dataBR(dia), "numero", true));
      for (const f of s.faixas) {
        if (f.falha_por_dia[i]) {
          const span = document.createElement("span");
          span.append(String(f.por_dia[i]) + " ", marcaFalha(f.falha_por_dia[i]));
          tr.append(celula(span, "numero"));
        } else {
          tr.append(celula(String(f.por_dia[i]), "numero"));
        }
      }
      tr.append(celula(String(s.todas[i]), "numero"));
      return tr;
    }));
  }

  let ultimo = null;   // the last day shown, redrawn at a new width
  let semana = null;
  let escolhido = "";  // the day picked; "" is today
  let pedido = 0;      // only the newest request's answer is shown

  async function carregar() {
    const meu = ++pedido;
    try {
      const d = await Estacao.buscarJSON("/api/trafego/dia" + (escolhido ? "?data=" + encodeURIComponent(escolhido) : ""));
      if (meu !== pedido) return;
      ultimo = d;
      mostrar(d);
      Estacao.limparMensagem(mensagem);
      Estacao.marcarDesatualizado(bloco, false);
      const s = await Estacao.buscarJSON("/api/trafego/semana?fim=" + encodeURIComponent(d.data));
      if (meu !== pedido) return;
      semana = s;
      mostrarSemana(s);
    } catch (e) {
      if (meu !== pedido) return;
      Estacao.mostrarMensagem(mensagem, "Não foi possível ler o tráfego do dia. " + Estacao.textoErro(e));
      if (corpo.querySelector("tr[data-faixa]")) Estacao.marcarDesatualizado(bloco, true);
    }
  }

  campoDia.addEventListener("change", function () {
    if (!campoDia.value || !campoDia.checkValidity()) {
      Estacao.mostrarMensagem(mensagem, "Escolha um dia entre " + dataBR(campoDia.min) + " e " + dataBR(campoDia.max) + ".");
      return;
    }
    escolhido = campoDia.value === campoDia.max ? "" : campoDia.value;
    carregar();
  });
  botaoHoje.addEventListener("click", function () {
    escolhido = "";
    carregar();
  });
  campoFaixa.addEventListener("change", function () { if (ultimo) mostrarHoras(ultimo); });

  // The charts are drawn at the width they are shown at: a new width (a
  // phone turned, a window resized) draws them again.
  let espera = null;
  window.addEventListener("resize", function () {
    clearTimeout(espera);
    espera = setTimeout(function () {
      if (ultimo) mostrar(ultimo);
      if (semana) mostrarSemana(semana);
    }, 200);
  });

  // Only today changes: a past day is read once, when picked.
  Estacao.atualizarPeriodicamente(async function () { if (!escolhido || !ultimo) await carregar(); }, 60000);
})();
