// Dashboard banner about the card's free space: shown when the card is full or
// free space is below the warning line; polls /api/estacao/disco every 30 s.
(function () {
  "use strict";
  const faixa = document.getElementById("aviso-disco");
  if (!faixa) return;

  function porcento(v) { return v.toLocaleString("pt-BR", { maximumFractionDigits: 1 }) + "%"; }

  function mostrar(d) {
    if (d.cheio) {
      faixa.textContent = "Cartão de memória cheio (" + porcento(d.livre_pct) +
        " livre): a estação pode parar de registrar passagens.";
    } else if (d.aviso) {
      let texto = "Pouco espaço livre no cartão de memória: " + porcento(d.livre_pct) + ".";
      if (d.dias_ate_cheio !== null && d.dias_ate_cheio !== undefined) {
        texto += " Cheio em cerca de " + d.dias_ate_cheio + " dias.";
      }
      faixa.textContent = texto;
    } else {
      faixa.hidden = true;
      return;
    }
    faixa.className = "mensagem " + (d.cheio ? "aviso-disco-cheio" : "aviso-disco");
    faixa.hidden = false;
  }

  async function atualizar() {
    try {
      const r = await fetch("/api/estacao/disco", { credentials: "same-origin", cache: "no-store" });
      if (r.ok) mostrar(await r.json());
    } catch (e) {
      // The dashboard's own message already reports an unreachable station.
    }
  }

  atualizar();
  setInterval(atualizar, 30000);
})();
