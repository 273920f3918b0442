/* Events page: the station's events of a period (today by default), newest
   first, ten per page with previous/next, filtered by kind and by delivery
   to the central server. */
(function () {
  "use strict";

  const codigo = document.getElementById("codigo");
  const entrega = document.getElementById("entrega");
  const celula = Estacao.celula;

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

  function linha(r) {
    const tr = document.createElement("tr");
    tr.append(celula(Estacao.dataEHora(r.data_hora_registro), "numero celula-janela"), celula(descricao(r)), celula(envio(r)));
    return tr;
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

  carregarTipos();
  Estacao.listaPaginada({
    form: document.getElementById("filtro-ocorrencias"),
    mensagem: document.getElementById("ocorrencias-mensagem"),
    bloco: document.getElementById("bloco-ocorrencias"),
    corpo: document.getElementById("ocorrencias-corpo"),
    url: "/api/ocorrencias/busca",
    extras: function () { return { codigo: codigo.value, entrega: entrega.value }; },
    linha: linha,
    vazio: "Nenhuma ocorrência com este filtro.",
    vazioMais: "Não há mais ocorrências com este filtro.",
    erro: "Não foi possível buscar as ocorrências. ",
  });
})();
