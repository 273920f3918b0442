/* Dashboard: the loops' health per lane, as the collector judges it
   (/api/faixas/saude), added under each lane tile, and the base board's newest
   loop event, which belongs to the station (its frame does not name the lane).
   Polls every 30 s; the tiles themselves are dashboard.js's. */
(function () {
  "use strict";
  const lista = document.getElementById("faixas-lista");
  if (!lista) return;
  const INTERVALO_MS = 30000;

  const ROTULOS = {
    "ok": "Laços sem falha",
    "sem passagens": "Sem passagens",
    "tagarela": "Laço tagarela",
    "travado": "Laço travado",
    "sem variação": "Leituras sem variação",
  };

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

  function linhaSaude(n) {
    const li = document.getElementById("faixa-" + n);
    if (!li) return null;
    let p = li.querySelector(".faixa-saude");
    if (!p) {
      p = document.createElement("p");
      p.className = "faixa-saude";
      li.append(p);
    }
    return p;
  }

  function rotulo(texto, tipo) {
    const s = document.createElement("span");
    s.className = "estado estado-" + tipo;
    s.textContent = texto;
    return s;
  }

  function mostrar(d) {
    const vistas = new Set();
    for (const f of d.faixas || []) {
      const p = linhaSaude(f.numero_faixa);
      if (!p) continue;
      vistas.add(f.numero_faixa);
      if (f.estado === null || f.estado === undefined) {
        p.replaceChildren(rotulo("Laços: sem avaliação do coletor", "neutro"));
      } else if (!f.atual) {
        p.replaceChildren(rotulo("Laços: avaliação desatualizada (" + dataCurta(f.atualizado_em) + ")", "neutro"));
      } else if (f.estado === "ok") {
        p.replaceChildren(rotulo(ROTULOS.ok, "ok"));
      } else {
        p.replaceChildren(rotulo((ROTULOS[f.estado] || f.estado) + " desde " + dataCurta(f.desde), "alerta"));
      }
    }
    // Lanes that are off carry no health line.
    for (let n = 1; n <= 8; n++) {
      if (vistas.has(n)) continue;
      const li = document.getElementById("faixa-" + n);
      const p = li && li.querySelector(".faixa-saude");
      if (p) p.remove();
    }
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
