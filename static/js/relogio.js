/* The system page's clock block (/api/estacao/relogio, every 30 s): the
   station's time, whether NTP keeps it right (synchronised, server, offset),
   and how far this device's clock is from it, with a warning beyond 5 s. */
(function () {
  "use strict";

  const bloco = document.getElementById("bloco-relogio");
  if (!bloco) return;
  const aviso = document.getElementById("relogio-aviso");
  const LIMITE_DIFERENCA_MS = 5000;

  const ESTADOS = {
    sincronizado: "Sincronizado por NTP",
    nao_sincronizado: "NTP ligado, mas o relógio ainda não sincronizou",
    ntp_desligado: "Não sincronizado: NTP desligado",
    desconhecido: "Não foi possível saber",
  };

  function definir(id, texto) { document.getElementById(id).textContent = texto; }

  function ms(v) {
    const a = Math.abs(v);
    const texto = a >= 1000 ? (v / 1000).toLocaleString("pt-BR", { maximumFractionDigits: 1 }) + " s"
      : v.toLocaleString("pt-BR", { maximumFractionDigits: 3 }) + " ms";
    return (v > 0 ? "+" : "") + texto;
  }

  async function atualizar() {
    const antes = Date.now();
    try {
      const r = await Estacao.buscarJSON("/api/estacao/relogio");
      const depois = Date.now();
      const s = r.sincronizacao;
      definir("relogio-hora", r.hora_local + " (" + (r.fuso_horario || "fuso desconhecido") + ", UTC" + r.deslocamento_utc + ")");
      definir("relogio-sincronizacao", (ESTADOS[s.estado] || s.estado) + (s.erro ? " (" + s.erro + ")" : ""));
      definir("relogio-servidor", s.servidor || "—");
      definir("relogio-deslocamento", s.deslocamento_ms === null ? "—" : ms(s.deslocamento_ms));
      // The station read its clock about halfway through the request (after its commands).
      const diferenca = r.epoch_ms - depois + Math.min(depois - antes, 1000) / 2;
      const longe = Math.abs(diferenca) > LIMITE_DIFERENCA_MS;
      definir("relogio-navegador", longe
        ? (diferenca > 0 ? "atrasado " : "adiantado ") + Math.round(Math.abs(diferenca) / 1000) + " s em relação à estação"
        : "de acordo com a estação (diferença menor que 5 s)");
      const problemas = [];
      if (s.estado !== "sincronizado") problemas.push("O relógio da estação não está sincronizado: as horas das contagens podem estar erradas.");
      if (longe) problemas.push("O relógio deste aparelho difere do da estação em " + Math.round(Math.abs(diferenca) / 1000) + " s; as horas mostradas no site são as da estação.");
      if (problemas.length) Estacao.mostrarMensagem(aviso, problemas.join(" "), s.estado !== "sincronizado" ? "erro" : "info");
      else Estacao.limparMensagem(aviso);
      Estacao.marcarDesatualizado(bloco, false);
    } catch (e) {
      Estacao.marcarDesatualizado(bloco, true);
    }
  }

  Estacao.atualizarPeriodicamente(atualizar, 30000);
})();
