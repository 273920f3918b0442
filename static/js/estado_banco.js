/* The database banner of every page. Asks /api/estacao/banco every 5 s (and
   whenever a call fails on the server's side); while the database does not
   answer, one banner under the header says so, and the root element carries
   data-banco="fora" so the pages hide the values they can no longer know
   (estado.css) instead of showing them as dead.

   Estacao.verificarBanco()  -> Promise of true (answers), false (does not) or
       null (the station itself could not be asked). Updates the banner.
   Estacao.bancoDisponivel() -> the last answer (true, false or null). */
(function () {
  "use strict";

  // The server answers within its check's 3 s deadline and asks the database
  // at most once per 2 s however many pages poll: the banner shows within
  // about 8 s of the database going silent.
  const INTERVALO_MS = 5000;
  const aviso = document.getElementById("aviso-banco");
  let ultimo = null;

  // The station's time (hora_estacao.js), the one every page shows.
  function hora() {
    if (window.Estacao.horaEstacao) return window.Estacao.horaEstacao();
    return new Date().toLocaleTimeString("pt-BR", { hour: "2-digit", minute: "2-digit", second: "2-digit" });
  }

  function aplicar(disponivel) {
    ultimo = disponivel;
    const raiz = document.documentElement;
    if (disponivel === false) {
      raiz.dataset.banco = "fora";
      if (aviso) {
        aviso.textContent = "O banco de dados da estação não responde (verificado às " + hora() + "). " +
          "Contagens, amostras e configurações não podem ser lidas nem gravadas agora; " +
          "esta página volta ao normal sozinha quando ele responder.";
        aviso.hidden = false;
      }
    } else if (disponivel === true) {
      delete raiz.dataset.banco;
      if (aviso) { aviso.hidden = true; aviso.textContent = ""; }
    }
    document.dispatchEvent(new CustomEvent("estacao:banco", { detail: { disponivel: disponivel } }));
  }

  async function verificarBanco() {
    let disponivel = null;
    try {
      const r = await fetch("/api/estacao/banco", { credentials: "same-origin", cache: "no-store", redirect: "manual" });
      if (r.ok) disponivel = (await r.json()).banco_disponivel === true;
    } catch (e) { /* the station itself is out of reach: comum.js says so */ }
    if (disponivel !== null) aplicar(disponivel);
    return disponivel;
  }

  window.Estacao.verificarBanco = verificarBanco;
  window.Estacao.bancoDisponivel = function () { return ultimo; };
  window.Estacao.atualizarPeriodicamente(verificarBanco, INTERVALO_MS);
})();
