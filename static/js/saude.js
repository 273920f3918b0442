/* Dashboard: the loops' health per lane, as the collector judges it
   (/api/faixas/saude), handed to the lane tiles (dashboard.js, as the event
   "estacao:saude-faixas"), and the base board's newest loop event, which
   belongs to the station (its frame does not name the lane). Polls every 30 s. */
(function () {
  "use strict";
  const lista = document.getElementById("faixas-lista");
  if (!lista) return;
  const INTERVALO_MS = 30000;

  const avisoLaco = document.createElement("p");
  avisoLaco.id = "aviso-laco";
  avisoLaco.className = "nota";
  avisoLaco.hidden = true;
  lista.before(avisoLaco);

  function dataCurta(texto) {
    // "YYYY-MM-DD HH:MM:SS" → "DD/MM HH:MM"
    if (typeof texto !== "string" || texto.length < 16) return "—";
    return texto.slice(8, 10) + "/" + texto.slice(5, 7) + " " + texto.slice(11, 16);
  }

  function rotulo(texto, tipo) {
    const s = document.createElement("span");
    s.className = "estado estado-" + tipo;
    s.textContent = texto;
    return s;
  }

  function mostrar(d) {
    // The tiles are dashboard.js's: it folds the judgement into each tile's one state.
    document.dispatchEvent(new CustomEvent("estacao:saude-faixas", { detail: d }));
    if (d.laco) {
      avisoLaco.replaceChildren(
        rotulo("Placa base: " + d.laco.descricao,
          d.laco.falha ? "alerta" : "ok"),
        document.createTextNode(" em " + dataCurta(d.laco.data_hora) + " (a placa não informa a faixa)"));
      avisoLaco.hidden = false;
    } else {
      avisoLaco.hidden = true;
    }
  }

  async function atualizar() {
    try {
      const r = await fetch("/api/faixas/saude", { credentials: "same-origin", cache: "no-store" });
      if (r.ok) mostrar(await r.json());
    } catch (e) {
      // The dashboard's own message already reports an unreachable station.
    }
  }

  atualizar();
  setInterval(atualizar, INTERVALO_MS);
})();
