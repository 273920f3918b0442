/* Samples page: the windows of a period (today by default), newest first,
   ten per page with previous/next. */
(function () {
  "use strict";

  const celula = Estacao.celula;

  // A window with a file opens into its per-lane table (static/js/amostras_janela.js).
  function botaoJanela(r) {
    const b = document.createElement("button");
    b.type = "button";
    b.className = "botao-ligacao abrir-janela";
    b.dataset.nome = r.nome_arquivo;
    b.dataset.janela = r.data_hora_janela;
    b.textContent = r.nome_arquivo;
    b.title = "Abrir a tabela por faixa desta janela";
    return b;
  }

  function linha(r) {
    const tr = document.createElement("tr");
    const estado = document.createElement("span");
    estado.className = "estado " + (r.enviado_servidor === 1 ? "estado-ok" : "estado-neutro");
    estado.textContent = r.enviado_servidor === 1 ? "Entregue" : "Pendente";
    tr.append(celula(Estacao.dataEHora(r.data_hora_janela), "numero celula-janela"),
      celula(r.nome_arquivo === "vazio" ? "vazio (sem passagens)" : botaoJanela(r)),
      celula(estado));
    return tr;
  }

  Estacao.listaPaginada({
    form: document.getElementById("filtro-amostras"),
    mensagem: document.getElementById("amostras-mensagem"),
    bloco: document.getElementById("bloco-amostras"),
    corpo: document.getElementById("amostras-corpo"),
    url: "/api/amostras/busca",
    linha: linha,
    vazio: "Nenhuma janela neste período.",
    vazioMais: "Não há mais janelas neste período.",
    erro: "Não foi possível buscar as amostras. ",
  });
})();
