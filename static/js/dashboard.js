/* Dashboard: device load, newest sampling window and the eight lanes,
   refreshed every 5 s. A failed refresh keeps the last good values on
   screen, marked as stale, and says what went wrong. */
(function () {
  "use strict";

  const INTERVALO_MS = 5000;
  const mensagem = document.getElementById("painel-mensagem");
  const blocoCarga = document.getElementById("bloco-carga");
  const blocoAmostra = document.getElementById("bloco-amostra");
  const blocoFaixas = document.getElementById("bloco-faixas");
  const lista = document.getElementById("faixas-lista");

  function porcento(valor) {
    const v = Math.max(0, Math.min(100, Number(valor) || 0));
    return v.toLocaleString("pt-BR", { minimumFractionDigits: 1, maximumFractionDigits: 1 }) + "%";
  }

  function mostrarCarga(carga) {
    for (const chave of ["cpu", "ram", "disk"]) {
      const v = Math.max(0, Math.min(100, Number(carga[chave]) || 0));
      document.getElementById("valor-" + chave).textContent = porcento(v);
      const barra = document.getElementById("barra-" + chave);
      barra.style.width = v.toFixed(1) + "%";
      const medidor = barra.parentElement;
      medidor.classList.toggle("barra-alerta", v >= 90);
      medidor.setAttribute("aria-valuenow", v.toFixed(1));
      medidor.setAttribute("aria-valuetext", porcento(v) + (v >= 90 ? " (alto)" : ""));
    }
  }

  function mostrarAmostra(a) {
    const janela = document.getElementById("amostra-janela");
    const arquivo = document.getElementById("amostra-arquivo");
    const envio = document.getElementById("amostra-envio");
    janela.textContent = a.data_hora_janela;
    if (a.data_hora_janela === "Sem registros") {
      janela.textContent = "Nenhuma amostra gerada ainda";
      arquivo.textContent = "—";
      envio.textContent = "—";
      return;
    }
    arquivo.textContent = a.nome_arquivo === "vazio" ? "vazio (janela sem passagens)" : a.nome_arquivo;
    envio.replaceChildren(estado(a.enviado_servidor === 1 ? "Entregue à central" : "Pendente de envio",
      a.enviado_servidor === 1 ? "ok" : "neutro"));
  }

  function estado(texto, tipo) {
    const s = document.createElement("span");
    s.className = "estado estado-" + tipo;
    s.textContent = texto;
    return s;
  }

  // Eight tiles made once, so refreshes only change text (no layout shift).
  // Each shows one state (Estacao.estadoFaixa: activity and the collector's
  // loop judgement together) and one plain reason line.
  const tiles = [];
  for (let n = 1; n <= 8; n++) {
    const li = document.createElement("li");
    li.className = "faixa";
    li.id = "faixa-" + n;
    const h = document.createElement("h3");
    h.textContent = "Faixa " + n;
    const situacao = document.createElement("p");
    situacao.className = "faixa-situacao";
    situacao.append(estado("…", "neutro"));
    const hora = document.createElement("p");
    hora.className = "faixa-hora numero";
    hora.textContent = "—";
    const detalhe = document.createElement("p");
    detalhe.className = "nota";
    detalhe.textContent = "Última passagem";
    const motivo = document.createElement("p");
    motivo.className = "nota faixa-motivo";
    li.append(h, situacao, hora, detalhe, motivo);
    lista.append(li);
    tiles.push({ li: li, situacao: situacao, hora: hora, detalhe: detalhe, motivo: motivo });
  }

  // The newest of each source; either may arrive first.
  let ultimasPassagens = null;
  let ultimaSaude = null;

  function mostrarFaixas(faixas) {
    ultimasPassagens = faixas;
    desenharFaixas();
  }

  function desenharFaixas() {
    if (!ultimasPassagens) return;
    const saudes = new Map();
    for (const s of (ultimaSaude && ultimaSaude.faixas) || []) saudes.set(s.numero_faixa, s);
    const estados = [];
    for (const f of ultimasPassagens) {
      const t = tiles[f.numero_faixa - 1];
      if (!t) continue;
      const e = Estacao.estadoFaixa(f, saudes.get(f.numero_faixa));
      estados.push({ numero: f.numero_faixa, estado: e });
      const semPassagens = f.data_hora_registro === "Sem passagens";
      t.li.className = "faixa " + e.classe;
      t.li.dataset.estado = e.estado;
      t.situacao.replaceChildren(estado(e.rotulo, e.tipo));
      t.hora.textContent = semPassagens ? "—" : f.data_hora_registro;
      t.detalhe.textContent = semPassagens ? "Nenhuma passagem" : "Última passagem";
      t.motivo.textContent = e.motivo;
    }
    document.getElementById("faixas-resumo").textContent = Estacao.resumoFaixas(estados);
  }

  // saude.js reads the collector's judgement (every 30 s) and hands it over.
  document.addEventListener("estacao:saude-faixas", function (ev) {
    ultimaSaude = ev.detail;
    desenharFaixas();
  });

  async function atualizar() {
    const partes = [
      ["/api/metrics/device", blocoCarga, mostrarCarga, "carga do equipamento"],
      ["/api/metrics/amostra", blocoAmostra, mostrarAmostra, "amostra mais recente"],
      ["/api/metrics/passagem", blocoFaixas, mostrarFaixas, "faixas"],
    ];
    const resultados = await Promise.allSettled(partes.map(function (p) { return Estacao.buscarJSON(p[0]); }));
    const falhas = [];
    resultados.forEach(function (r, i) {
      const [, bloco, mostrar, nome] = partes[i];
      if (r.status === "fulfilled") {
        try {
          mostrar(r.value);
          Estacao.marcarDesatualizado(bloco, false);
          return;
        } catch (e) {
          falhas.push(nome + ": resposta inesperada da estação");
        }
      } else {
        falhas.push(nome + ": " + Estacao.textoErro(r.reason));
      }
      Estacao.marcarDesatualizado(bloco, true);
    });
    if (falhas.length) {
      Estacao.mostrarMensagem(mensagem, "Não foi possível atualizar " + falhas.join(" · "));
    } else {
      Estacao.limparMensagem(mensagem);
      // In the station's time, like the rest of the page.
      document.getElementById("painel-atualizado").textContent = Estacao.horaEstacao();
    }
  }

  Estacao.atualizarPeriodicamente(atualizar, INTERVALO_MS);
})();
