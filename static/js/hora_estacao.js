/* One time base on every page: the station's. Asks /api/estacao/hora when
   the page opens and every minute, keeps the difference between the
   station's clock and this device's, and shows the station's time in the
   footer (ticking every second), with a note when this device's clock is
   more than 5 s away from it.

   Estacao.horaEstacao(ms)  -> "HH:MM:SS" of the station for the instant `ms`
       of this device's clock (Date.now() when omitted); this device's own
       time until the station has answered once.
   Estacao.diferencaRelogioMs() -> station minus this device, in ms (null
       until known).
   Estacao.dataEstacao(ms) -> "YYYY-MM-DD" of the station for that instant:
       the day pages open on, whatever zone this device is set to.
   Estacao.horaConhecida -> a promise settled once the station has answered
       (or failed to) the first time, at most 5 s after the page opened. */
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


  // The station's wall clock as a Date read through its UTC getters; this
  // device's own (local getters) until the station has answered.
  function relogioEstacao(ms) {
    const agora = ms === undefined ? Date.now() : ms;
    if (diferencaMs === null || deslocamentoMin === null) return null;
    return new Date(agora + diferencaMs + deslocamentoMin * 60000);
  }

  function dataEstacao(ms) {
    const d = relogioEstacao(ms);
    if (!d) {
      const local = new Date(ms === undefined ? Date.now() : ms);
      return local.getFullYear() + "-" + dois(local.getMonth() + 1) + "-" + dois(local.getDate());
    }
    return d.getUTCFullYear() + "-" + dois(d.getUTCMonth() + 1) + "-" + dois(d.getUTCDate());
  }

  let avisarConhecida = null;
  const horaConhecida = new Promise((resolver) => { avisarConhecida = resolver; });
  setTimeout(() => avisarConhecida(), 5000);

  function horaEstacao(ms) {
    const d = relogioEstacao(ms);
    if (!d) {
      return new Date(ms === undefined ? Date.now() : ms)
        .toLocaleTimeString("pt-BR", { hour: "2-digit", minute: "2-digit", second: "2-digit" });
    }
    // The station's wall clock: its instant moved by its UTC offset, read as UTC.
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
    try {
      await lerHora();
    } finally {
      avisarConhecida();
    }
  }

  async function lerHora() {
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
  window.Estacao.dataEstacao = dataEstacao;
  window.Estacao.horaConhecida = horaConhecida;
  window.Estacao.atualizarPeriodicamente(sincronizar, 60000);
  setInterval(mostrar, 1000);
})();
