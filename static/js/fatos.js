/* The dashboard's station facts (/api/estacao/fatos), refreshed every 10 s:
   the station's clock and time zone, how long it has been up, the software
   version, the serial line (held open or not, and the newest passage), and
   the free disk with the days of data it still holds at the current rate. */
(function () {
  "use strict";

  const INTERVALO_MS = 10000;
  const bloco = document.getElementById("bloco-fatos");
  if (!bloco) return;

  function definir(id, texto) { document.getElementById(id).textContent = texto; }

  function duracao(segundos) {
    if (!Number.isFinite(segundos)) return "—";
    const d = Math.floor(segundos / 86400), h = Math.floor(segundos % 86400 / 3600), m = Math.floor(segundos % 3600 / 60);
    const partes = [];
    if (d) partes.push(d === 1 ? "1 dia" : d + " dias");
    if (h) partes.push(h === 1 ? "1 hora" : h + " horas");
    if (!d) partes.push(m === 1 ? "1 minuto" : m + " minutos");
    return partes.join(" e ");
  }

  function serial(s) {
    const porta = s.aberta === true ? "aberta" : s.aberta === false ? "fechada (nenhum programa a usa)" : "estado desconhecido";
    return s.dispositivo + ": " + porta +
      (s.coletor_atualizado_em ? "; coletor ativo em " + s.coletor_atualizado_em : "");
  }

  function disco(d) {
    if (d.livre_gb === null) return "não medido";
    const livre = d.livre_gb.toLocaleString("pt-BR", { minimumFractionDigits: 1, maximumFractionDigits: 1 }) + " GB livres";
    if (d.dias_retencao === null) return livre;
    return livre + "; cabem mais " + (d.dias_retencao === 1 ? "1 dia" : d.dias_retencao + " dias") + " de dados no ritmo atual";
  }

  async function atualizar() {
    try {
      const f = await Estacao.buscarJSON("/api/estacao/fatos");
      definir("fato-relogio", f.hora_local + " (" + (f.fuso_horario || "fuso desconhecido") + ", UTC" + f.deslocamento_utc + ")");
      definir("fato-ligada", f.ligada_ha_segundos === null
        ? "—" : duracao(f.ligada_ha_segundos) + " (site há " + duracao(f.site_ha_segundos) + ")");
      definir("fato-versao", f.versao);
      definir("fato-serial", serial(f.serial));
      definir("fato-passagem", f.serial.ultima_passagem || (f.banco_disponivel ? "nenhuma" : "—"));
      definir("fato-disco", disco(f.disco));
      Estacao.marcarDesatualizado(bloco, false);
    } catch (e) {
      Estacao.marcarDesatualizado(bloco, true);
    }
  }

  Estacao.atualizarPeriodicamente(atualizar, INTERVALO_MS);
})();
