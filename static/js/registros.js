/* The system page's log block: the programs' recent lines from the station's
   journal (/api/sistema/registros), newest first, filtered by program and
   level; the same filter downloads them as a text file. */
(function () {
  "use strict";

  const form = document.getElementById("form-registros");
  if (!form) return;
  const lista = document.getElementById("registros-linhas");
  const mensagem = document.getElementById("registros-mensagem");
  const baixar = document.getElementById("registros-baixar");
  const bloco = document.getElementById("bloco-registros");
  const NIVEIS = { erro: "erro", aviso: "aviso", info: "info" };

  function consulta(extra) {
    const q = new URLSearchParams({
      programa: document.getElementById("registros-programa").value,
      nivel: document.getElementById("registros-nivel").value,
      linhas: document.getElementById("registros-quantas").value,
    });
    for (const [k, v] of Object.entries(extra || {})) q.set(k, v);
    return q.toString();
  }

  function atualizarLink() { baixar.href = "/api/sistema/registros?" + consulta({ formato: "texto" }); }

  function item(l) {
    const li = document.createElement("li");
    li.className = "nivel-" + (NIVEIS[l.nivel] || "info");
    const hora = document.createElement("span");
    hora.className = "numero";
    hora.textContent = l.hora;
    li.append(hora, " " + l.programa + " ", l.nivel === "info" ? "" : "[" + l.nivel + "] ", l.mensagem);
    return li;
  }

  async function mostrar() {
    atualizarLink();
    try {
      const r = await Estacao.buscarJSON("/api/sistema/registros?" + consulta());
      if (r.erro) {
        Estacao.mostrarMensagem(mensagem, "Os registros não puderam ser lidos nesta estação: " + r.erro);
      } else if (r.cortado) {
        Estacao.mostrarMensagem(mensagem, "Os registros eram longos demais; as linhas mais antigas ficaram de fora.", "info");
      } else {
        Estacao.limparMensagem(mensagem);
      }
      const itens = r.linhas.map(item);
      if (!itens.length) {
        const li = document.createElement("li");
        li.textContent = r.erro ? "—" : "Nenhuma linha com este filtro.";
        itens.push(li);
      }
      lista.replaceChildren(...itens);
      Estacao.marcarDesatualizado(bloco, false);
    } catch (e) {
      Estacao.mostrarMensagem(mensagem, "Não foi possível buscar os registros. " + Estacao.textoErro(e));
      Estacao.marcarDesatualizado(bloco, true);
    }
  }

  form.addEventListener("submit", function (ev) { ev.preventDefault(); mostrar(); });
  form.addEventListener("change", atualizarLink);
  mostrar();
})();
