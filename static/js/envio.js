/* Dashboard: delivery to the central server, from /api/envio/saude every
   10 s. Each job shows its last success, pending items and last error; a job
   whose latest run failed, or that delivered nothing for more than twice its
   interval, is marked red with the reason in words. */
(function () {
  "use strict";
  const bloco = document.getElementById("bloco-envio");
  const resumo = document.getElementById("envio-resumo");
  const lista = document.getElementById("envio-lista");
  if (!bloco) return;

  const NOMES = { status: "Situação do equipamento", eventos: "Ocorrências", amostras: "Amostras" };

  function estado(texto, tipo) {
    const s = document.createElement("span");
    s.className = "estado estado-" + tipo;
    s.textContent = texto;
    return s;
  }

  function minutos(segundos) {
    const m = Math.round(segundos / 60);
    return m === 1 ? "1 minuto" : m + " minutos";
  }

  function par(dl, rotulo, valor, classe) {
    const dt = document.createElement("dt");
    dt.textContent = rotulo;
    const dd = document.createElement("dd");
    if (classe) dd.className = classe;
    if (valor instanceof Node) dd.append(valor); else dd.textContent = valor;
    dl.append(dt, dd);
  }

  function motivo(t) {
    if (t.ultima_falhou) return "Falhou na última tentativa";
    if (t.ultimo_sucesso === null) return "Nenhum envio bem-sucedido";
    return "Sem envio há mais de " + minutos(2 * t.intervalo_segundos);
  }

  function tile(t) {
    const li = document.createElement("li");
    li.className = "envio-tarefa" + (t.falhando ? " falhando" : "");
    li.id = "envio-" + t.tarefa;
    const h = document.createElement("h3");
    h.textContent = NOMES[t.tarefa] || t.tarefa;
    const situacao = document.createElement("p");
    situacao.append(t.falhando ? estado(motivo(t), "alerta") : estado("Funcionando", "ok"));
    const dl = document.createElement("dl");
    par(dl, "Último sucesso", t.ultimo_sucesso === null ? "nunca" : t.ultimo_sucesso);
    if (t.tarefa !== "status") par(dl, "Pendentes", String(t.pendentes));
    if (t.ultima_falha !== null) par(dl, "Última falha", t.ultima_falha);
    if (t.erro !== null && t.erro !== "") par(dl, "Erro", t.erro, t.ultima_falhou ? "envio-erro" : "");
    li.append(h, situacao, dl);
    return li;
  }

  function mostrar(d) {
    if (d.tarefas.length === 0) {
      resumo.textContent = "O envio ainda não registrou nenhuma tentativa.";
      lista.replaceChildren();
      return;
    }
    const falhando = d.tarefas.filter(function (t) { return t.falhando; });
    resumo.textContent = falhando.length === 0
      ? "O envio à central está funcionando."
      : "Falha no envio à central: " + falhando.map(function (t) { return NOMES[t.tarefa] || t.tarefa; }).join(", ") + ".";
    resumo.classList.toggle("envio-erro", falhando.length > 0);
    lista.replaceChildren(...d.tarefas.map(tile));
  }

  async function atualizar() {
    try {
      mostrar(await Estacao.buscarJSON("/api/envio/saude"));
      Estacao.marcarDesatualizado(bloco, false);
    } catch (e) {
      if (lista.children.length === 0) resumo.textContent = "Não foi possível ler o envio. " + Estacao.textoErro(e);
      Estacao.marcarDesatualizado(bloco, true);
    }
  }

  atualizar();
  setInterval(atualizar, 10000);
})();
