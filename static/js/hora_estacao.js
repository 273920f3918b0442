/* One time base on every page: the station's. Asks /api/estacao/hora when
   the page opens and every minute, keeps the difference between the
   station's clock and this device's, and shows the station's time in the
   footer (ticking every second), with a note when this device's clock is
   more than 5 s away from it.

   Estacao.horaEstacao(ms)  -> "HH:MM:SS" of the station for the instant `ms`
       of this device's clock (Date.now() when omitted); this device's own
       time until the station has answered once.
   Estacao.diferencaRelogioMs() -> station minus this device, in ms (null
       until known). */
(function () {
  "use strict";

  const LIMITE_DIFERENCA_MS = 5000;
  const hora = document.getElementById("hora-estacao");
  const aviso = document.getElementById("hora-aviso");
  let diferencaMs = null;      // station's epoch minus this device's
  let deslocamentoMin = null;  // station's UTC offset

  function dois(n) { return String(n).padStart(2, "0"); }

  function minutosDeslocamento(texto) {
    const m = /^([+-])(\d\d):(\d\d)$/.exec(texto || "");
    if (!m) return null;
    return (m[1] === "-" ? -1 : 1) * (Number(m[2]) * 60 + Number(m[3]));
  }

  function horaEstacao(ms) {
    const agora = ms === undefined ? Date.now() : ms;
    if (diferencaMs === null || deslocamentoMin === null) {
      return new Date(agora).toLocaleTimeString("pt-BR", { hour: "2-digit", minute: "2-digit", second: "2-digit" });
    }
    // The station's wall clock: its instant moved by its UTC offset, read as UTC.
    const d = new Date(agora + diferencaMs + deslocamentoMin * 60000);
    return dois(d.getUTCHours()) + ":" + dois(d.getUTCMinutes()) + ":" + dois(d.getUTCSeconds());
  }

  function textoDiferenca(ms) {
    const s = Math.round(Math.abs(ms) / 1000);
    const quanto = s >= 120 ? Math.round(s / 60) + " min" : s + " s";
    return "O relógio deste aparelho está " + quanto + (ms > 0 ? " atrasado" : " adiantado") + " em relação à estação.";
  }

  function mostrar() {
    if (hora && diferencaMs !== null) hora.textContent = horaEstacao();
  }

  async function sincronizar() {
    const antes = Date.now();
    const r = await window.Estacao.buscarJSON("/api/estacao/hora");
    const depois = Date.now();
    if (!r || !Number.isFinite(r.epoch_ms)) return;
    // The station read its clock about halfway through the request.
    diferencaMs = r.epoch_ms - (antes + depois) / 2;
    deslocamentoMin = minutosDeslocamento(r.deslocamento_utc);
    if (hora) hora.title = (r.fuso_horario || "fuso desconhecido") + ", UTC" + r.deslocamento_utc;
    if (aviso) {
      const longe = Math.abs(diferencaMs) > LIMITE_DIFERENCA_MS;
      aviso.textContent = longe ? textoDiferenca(diferencaMs) : "";
      aviso.hidden = !longe;
    }
    mostrar();
  }

  window.Estacao.horaEstacao = horaEstacao;
  window.Estacao.diferencaRelogioMs = function () { return diferencaMs; };
  window.Estacao.atualizarPeriodicamente(sincronizar, 60000);
  setInterval(mostrar, 1000);
})();
