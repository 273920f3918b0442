/* Daily report (/relatorio): the day chosen (today by default, or ?data=
   in the address) from /api/relatorio/dia, drawn as tables that print on A4
   (static/css/relatorio.css); the station's place is edited here too
   (/api/relatorio/local) and shown in the report's header. */
(function () {
  "use strict";

  const form = document.getElementById("filtro-relatorio");
  const dia = document.getElementById("dia");
  const erroDia = document.getElementById("dia-erro");
  const mensagem = document.getElementById("relatorio-mensagem");
  const artigo = document.getElementById("relatorio");
  const CAMPOS_LOCAL = ["rodovia", "km", "municipio", "uf", "sentidos"];
  const mensagemLocal = document.getElementById("local-mensagem");

  function hoje() { return Estacao.dataEstacao(); }
  function dataBR(iso) { return iso.slice(8, 10) + "/" + iso.slice(5, 7) + "/" + iso.slice(0, 4); }
  function dataHoraBR(t) { return dataBR(t) + " " + t.slice(11); }
  function hh(h) { return String(h).padStart(2, "0"); }
  function valor(v, unidade) { return v === null || v === undefined ? "—" : String(v) + (unidade || ""); }

  function el(tag, texto, atributos) {
    const e = document.createElement(tag);
    if (texto !== undefined && texto !== null) e.textContent = String(texto);
    if (atributos) for (const k of Object.keys(atributos)) e.setAttribute(k, atributos[k]);
    return e;
  }
  function linha(celulas) {
    const tr = document.createElement("tr");
    tr.append(...celulas);
    return tr;
  }
  function cabecalho(tabela, titulos) {
    tabela.tHead.replaceChildren(linha(titulos.map((t) => el("th", t, { scope: "col" }))));
  }

  function nomeFaixa(f) { return f.faixa === 0 ? "Todas" : "Faixa " + f.faixa; }

  function volumes(d) {
    const t = document.getElementById("tabela-volumes");
    const colunas = d.faixas.concat([d.total]);
    cabecalho(t, ["Hora"].concat(colunas.map(nomeFaixa)));
    const linhas = [];
    for (let h = 0; h < 24; h++) {
      const cel = [el("th", hh(h) + "h", { scope: "row" })];
      for (const f of colunas) {
        const falha = f.faixa !== 0 && f.hora_com_falha[h];
        const c = el("td", f.por_hora[h] + (falha ? "*" : ""));
        if (falha) {
          c.className = "falha";
          c.title = "Faixa em falha nesta hora: fora de “Todas”";
        }
        cel.push(c);
      }
      linhas.push(linha(cel));
    }
    t.tBodies[0].replaceChildren(...linhas);
    t.tFoot.replaceChildren(linha([el("th", "Dia", { scope: "row" })].concat(colunas.map((f) => el("td", f.veiculos)))));
  }

  function percentis(d) {
    const t = document.getElementById("tabela-percentis");
    const rotulos = d.percentis.map((p) => "P" + p + " (km/h)");
    cabecalho(t, ["Faixa", "Veículos", "Média (km/h)"].concat(rotulos));
    t.tBodies[0].replaceChildren(...d.faixas.concat([d.total]).map((f) =>
      linha([el("th", nomeFaixa(f), { scope: "row" }), el("td", f.veiculos), el("td", valor(f.velocidade_media))]
        .concat(f.percentis.map((v) => el("td", valor(v)))))));
    const th = document.getElementById("tabela-percentis-hora");
    cabecalho(th, ["Hora", "Veículos"].concat(rotulos));
    const linhas = [];
    for (let h = 0; h < 24; h++) {
      linhas.push(linha([el("th", hh(h) + "h", { scope: "row" }), el("td", d.total.por_hora[h])]
        .concat(d.total.percentis_por_hora[h].map((v) => el("td", valor(v))))));
    }
    th.tBodies[0].replaceChildren(...linhas);
  }

  function classes(d) {
    const t = document.getElementById("tabela-classes");
    const linhas = d.faixas.concat([d.total]);
    // The categories' cells in matching order; the last cell also holds the
    // vehicles no category matched. Cells without a category and without
    // vehicles are left out.
    const nomes = [];
    for (let i = 0; i < 10; i++) {
      const c = d.categorias[i];
      let nome = c ? (c.descricao || "Categoria " + c.id) : "";
      if (i === 9) nome = nome ? nome + " ou sem categoria" : "Sem categoria";
      const usada = linhas.some((f) => f.categorias[i] > 0);
      if ((c && i < 9) || usada || i === 9) nomes.push({ i: i, nome: nome || "Célula " + (i + 1) });
    }
    cabecalho(t, ["Faixa"].concat(nomes.map((n) => n.nome)).concat(["Total"]));
    t.tBodies[0].replaceChildren(...linhas.map((f) =>
      linha([el("th", nomeFaixa(f), { scope: "row" })]
        .concat(nomes.map((n) => el("td", f.categorias[n.i])))
        .concat([el("td", f.veiculos)]))));
    const b = document.getElementById("tabela-bandas");
    cabecalho(b, ["Faixa"].concat(d.bandas_velocidade));
    b.tBodies[0].replaceChildren(...linhas.map((f) =>
      linha([el("th", nomeFaixa(f), { scope: "row" })].concat(f.bandas.map((n) => el("td", n))))));
  }

  function qualidade(d) {
    const itens = [];
    const ehHoje = d.data === d.gerado_em.slice(0, 10);
    if (ehHoje) itens.push("Dia em andamento: dados até " + d.gerado_em.slice(11) + ".");
    for (const s of d.saude) {
      let texto = "Faixa " + s.faixa + ": laço " + s.estado + " de " + s.inicio.slice(11) +
        (s.comecou_antes ? " (já vinha do dia anterior)" : "") + " até " +
        (s.em_curso ? (ehHoje ? "agora (em curso)" : "o fim do dia (sem fim registrado)") : s.fim.slice(11)) + ".";
      itens.push(texto);
    }
    if (d.deixados_de_fora > 0) {
      itens.push(d.deixados_de_fora + " veículo(s) contados por faixas nas janelas de amostragem em falha ficaram fora de “Todas”.");
    }
    for (const f of d.faixas) {
      if (f.sem_velocidade > 0) itens.push("Faixa " + f.faixa + ": " + f.sem_velocidade + " passagem(ns) sem tempo entre laços, sem velocidade (fora das contagens).");
      if (f.veiculos === 0 && f.sem_velocidade === 0 && !d.saude.some((s) => s.faixa === f.faixa)) {
        itens.push("Faixa " + f.faixa + ": nenhuma passagem no dia.");
      }
    }
    if (d.saude.length === 0) itens.push("Nenhuma falha de laço registrada no dia.");
    document.getElementById("lista-qualidade").replaceChildren(...itens.map((t) => el("li", t)));
  }

  function cabecalhoRelatorio(d) {
    const semana = new Date(d.data + "T12:00:00").toLocaleDateString("pt-BR", { weekday: "long" });
    document.getElementById("relatorio-titulo").textContent = "Dia " + dataBR(d.data) + " (" + semana + ")";
    document.getElementById("rel-equipamento").textContent = valor(d.id_equipamento);
    const l = d.local;
    document.getElementById("rel-rodovia").textContent = l.rodovia || "não informada";
    document.getElementById("rel-km").textContent = l.km || "não informado";
    document.getElementById("rel-municipio").textContent = (l.municipio || "não informado") + (l.uf ? "/" + l.uf : "");
    document.getElementById("rel-sentidos").textContent = l.sentidos || "não informados";
    document.getElementById("rel-gerado").textContent = dataHoraBR(d.gerado_em);
    for (const c of CAMPOS_LOCAL) document.getElementById("local-" + c).value = l[c] || "";
  }

  async function carregar() {
    const data = dia.value;
    Estacao.limparMensagem(mensagem);
    mensagem.hidden = false;
    mensagem.className = "mensagem mensagem-info";
    mensagem.textContent = "Carregando o relatório…";
    try {
      const d = await Estacao.buscarJSON("/api/relatorio/dia?" + new URLSearchParams({ data: data }).toString());
      cabecalhoRelatorio(d);
      volumes(d);
      percentis(d);
      classes(d);
      qualidade(d);
      artigo.hidden = false;
      Estacao.limparMensagem(mensagem);
      document.title = "Relatório " + dataBR(d.data) + " · Equipamento " + valor(d.id_equipamento);
    } catch (e) {
      Estacao.mostrarMensagem(mensagem, "Não foi possível carregar o relatório. " + Estacao.textoErro(e));
    }
  }

  form.addEventListener("submit", function (ev) {
    ev.preventDefault();
    if (!/^\d{4}-\d{2}-\d{2}$/.test(dia.value)) {
      erroDia.textContent = "Escolha um dia.";
      return;
    }
    erroDia.textContent = "";
    history.replaceState(null, "", "/relatorio?" + new URLSearchParams({ data: dia.value }).toString());
    carregar();
  });
  document.getElementById("botao-imprimir").addEventListener("click", function () { window.print(); });
  document.getElementById("botao-local").addEventListener("click", async function () {
    const dados = {};
    for (const c of CAMPOS_LOCAL) dados[c] = document.getElementById("local-" + c).value.trim();
    try {
      await Estacao.enviarJSON("/api/relatorio/local", dados);
      Estacao.mostrarMensagem(mensagemLocal, "Local salvo.", "ok");
      carregar();
    } catch (e) {
      Estacao.mostrarMensagem(mensagemLocal, "Não foi possível salvar o local. " + Estacao.textoErro(e));
    }
  });

  // The station's today, once its clock is known.
  Estacao.horaConhecida.then(function () {
    const pedido = new URLSearchParams(window.location.search).get("data");
    dia.value = pedido && /^\d{4}-\d{2}-\d{2}$/.test(pedido) ? pedido : hoje();
    dia.max = hoje();
    carregar();
  });
})();
