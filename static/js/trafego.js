/* Dashboard: today's traffic per lane from /api/trafego/hoje (vehicles, mean
   and 85th-percentile speed, class mix), the chart of vehicles per sampling
   window per lane, and the speed distribution. Refreshed every minute; on a
   failed call the last figures stay, marked as stale. */
(function () {
  "use strict";

  const bloco = document.getElementById("bloco-trafego");
  if (!bloco) return;
  const corpo = document.getElementById("trafego-corpo");
  const mensagem = document.getElementById("trafego-mensagem");
  const graficoJanelas = document.getElementById("grafico-janelas");
  const graficoVelocidades = document.getElementById("grafico-velocidades");
  const data = document.getElementById("trafego-data");

  function kmh(v) { return v === null || v === undefined ? "—" : v + " km/h"; }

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

  function celula(texto, classe, cabecalho) {
    const c = document.createElement(cabecalho ? "th" : "td");
    if (cabecalho) c.scope = "row";
    if (classe) c.className = classe;
    c.textContent = texto;
    return c;
  }

  function linha(rotulo, f, categorias) {
    const tr = document.createElement("tr");
    tr.dataset.faixa = String(f.faixa);
    tr.append(celula(rotulo, "", true), celula(String(f.veiculos), "numero trafego-veiculos"),
      celula(kmh(f.velocidade_media), "numero"), celula(kmh(f.velocidade_p85), "numero"),
      celula(mistura(f, categorias), "mistura-classes"));
    return tr;
  }

  function mostrar(d) {
    data.textContent = d.data.split("-").reverse().join("/");
    const linhas = d.faixas.map(function (f) { return linha("Faixa " + f.faixa, f, d.categorias); });
    linhas.push(linha("Todas", d.total, d.categorias));
    linhas[linhas.length - 1].className = "linha-total";
    corpo.replaceChildren(...linhas);

    const comPassagens = d.faixas.filter(function (f) { return f.veiculos > 0; });
    Grafico.barras(graficoJanelas, {
      id: "svg-janelas",
      titulo: "Veículos por janela de " + d.tempo_amostra + " minutos, por faixa",
      descricao: "Barras empilhadas: cada barra é uma janela do dia, cada cor uma faixa.",
      rotulos: d.janelas,
      rotuloX: "Janela",
      series: comPassagens.map(function (f) { return { nome: "Faixa " + f.faixa, valores: f.por_janela }; })
    });
    Grafico.barras(graficoVelocidades, {
      id: "svg-velocidades",
      titulo: "Distribuição de velocidades (km/h), todas as faixas",
      descricao: "Veículos do dia por faixa de velocidade.",
      rotulos: d.bandas_velocidade,
      rotuloX: "Velocidade (km/h)",
      passoRotulo: 1,
      series: [{ nome: "Veículos", valores: d.total.velocidades }]
    });
  }

  let ultimo = null;  // the last figures shown, redrawn at a new width

  async function atualizar() {
    try {
      ultimo = await Estacao.buscarJSON("/api/trafego/hoje");
      mostrar(ultimo);
      Estacao.limparMensagem(mensagem);
      Estacao.marcarDesatualizado(bloco, false);
    } catch (e) {
      Estacao.mostrarMensagem(mensagem, "Não foi possível ler o tráfego de hoje. " + Estacao.textoErro(e));
      if (corpo.querySelector("tr[data-faixa]")) Estacao.marcarDesatualizado(bloco, true);
    }
  }

  // The charts are drawn at the width they are shown at: a new width (a
  // phone turned, a window resized) draws them again.
  let espera = null;
  window.addEventListener("resize", function () {
    clearTimeout(espera);
    espera = setTimeout(function () { if (ultimo) mostrar(ultimo); }, 200);
  });

  Estacao.atualizarPeriodicamente(atualizar, 60000);
})();
