/* One state per lane tile, from the two things the station knows about a
   lane: its activity (/api/metrics/passagem: active or not, overdue or not)
   and the collector's judgement of its loops (/api/faixas/saude). The tile
   shows exactly one label in exactly one colour, chosen by precedence:

     1. the lane is off                      "Desativada"            neutral
     2. the collector's current judgement is a failure, the worst first:
        locked on, chattering, no hits, no change   "Laço travado" ...  alert
     3. no passage for over 5 minutes        "Sem passagem recente"  alert
     4. otherwise                            "Contando"              ok

   A judgement that is missing or stale decides nothing (the collector may be
   stopped); it is only told in the tile's plain-text reason line.

   Estacao.estadoFaixa(passagem, saude) -> {estado, rotulo, tipo, classe, falha, motivo, frase}
       passagem: one record of /api/metrics/passagem; saude: the lane's record
       of /api/faixas/saude, or null/undefined.
   Estacao.resumoFaixas(lista) -> the headline, from [{numero, estado: estadoFaixa(...)}] */
(function () {
  "use strict";

  // The collector's failure states, worst first, with their label and how the
  // headline says it.
  const FALHAS_LACO = [
    ["travado", "Laço travado", "com laço travado"],
    ["tagarela", "Laço tagarela", "com laço tagarela"],
    ["sem passagens", "Laço sem detecções", "sem detecções nos laços"],
    ["sem variação", "Leituras sem variação", "com leituras sem variação"],
  ];

  function dataCurta(texto) {
    // "YYYY-MM-DD HH:MM:SS" → "DD/MM HH:MM"
    if (typeof texto !== "string" || texto.length < 16) return "—";
    return texto.slice(8, 10) + "/" + texto.slice(5, 7) + " " + texto.slice(11, 16);
  }

  // What the collector's judgement adds as plain text when it decided nothing.
  function notaAvaliacao(saude) {
    if (!saude || saude.estado === null || saude.estado === undefined) return "Laços: sem avaliação do coletor";
    if (!saude.atual) return "Laços: avaliação desatualizada (" + dataCurta(saude.atualizado_em) + ")";
    return saude.estado === "ok" ? "Laços sem falha" : "";
  }

  function estadoFaixa(passagem, saude) {
    if (passagem.esta_ativa !== 1) {
      return { estado: "desativada", rotulo: "Desativada", tipo: "neutro", classe: "faixa-inativa", falha: false,
        motivo: "Faixa desativada na configuração", frase: "" };
    }
    if (saude && saude.atual && saude.estado !== null && saude.estado !== undefined) {
      const f = FALHAS_LACO.find(function (x) { return x[0] === saude.estado; });
      if (f) {
        return { estado: f[0], rotulo: f[1], tipo: "alerta", classe: "faixa-falha", falha: true,
          motivo: "Segundo o coletor, desde " + dataCurta(saude.desde), frase: f[2] };
      }
      if (saude.estado !== "ok") {
        // A state this page does not know yet is still the collector's complaint.
        return { estado: saude.estado, rotulo: "Laço: " + saude.estado, tipo: "alerta", classe: "faixa-falha", falha: true,
          motivo: "Segundo o coletor, desde " + dataCurta(saude.desde), frase: "com laço em " + saude.estado };
      }
    }
    if (passagem.atrasada) {
      const nenhuma = passagem.data_hora_registro === "Sem passagens";
      return { estado: "atrasada", rotulo: "Sem passagem recente", tipo: "alerta", classe: "faixa-atrasada", falha: true,
        motivo: nenhuma ? "Nenhuma passagem registrada" : "Nenhum veículo há mais de 5 minutos", frase: "sem passagem recente" };
    }
    return { estado: "contando", rotulo: "Contando", tipo: "ok", classe: "faixa-ok", falha: false,
      motivo: notaAvaliacao(saude), frase: "" };
  }

  function listaNumeros(ns) {
    return ns.length === 1 ? String(ns[0]) : ns.slice(0, -1).join(", ") + " e " + ns[ns.length - 1];
  }

  // Every lane in a failure state, grouped by state in the tile's order of precedence.
  function resumoFaixas(lista) {
    const ativas = lista.filter(function (x) { return x.estado.estado !== "desativada"; }).length;
    const grupos = new Map();
    for (const x of lista) {
      if (!x.estado.falha) continue;
      if (!grupos.has(x.estado.frase)) grupos.set(x.estado.frase, []);
      grupos.get(x.estado.frase).push(x.numero);
    }
    if (grupos.size === 0) {
      if (ativas === 0) return "Nenhuma faixa ativa.";
      if (ativas === 1) return lista.length === 1 ? "A faixa está contando." : "A única faixa ativa está contando.";
      return ativas === lista.length ? "Todas as " + ativas + " faixas estão contando."
        : "Todas as " + ativas + " faixas ativas estão contando.";
    }
    const ordem = FALHAS_LACO.map(function (f) { return f[2]; }).concat(["sem passagem recente"]);
    const frases = Array.from(grupos.keys()).sort(function (a, b) {
      const ia = ordem.indexOf(a), ib = ordem.indexOf(b);
      return (ia < 0 ? ordem.length : ia) - (ib < 0 ? ordem.length : ib);
    });
    return "Atenção: " + frases.map(function (frase) {
      const ns = grupos.get(frase);
      return ns.length === 1 ? "a faixa " + ns[0] + " está " + frase : "as faixas " + listaNumeros(ns) + " estão " + frase;
    }).join("; ") + ".";
  }

  window.Estacao.estadoFaixa = estadoFaixa;
  window.Estacao.resumoFaixas = resumoFaixas;
})();
