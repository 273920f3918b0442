/* The system page's settings backup: "Baixar configuração" is a plain
   download; a chosen file is first sent for a preview (what would change,
   nothing written), and only "Aplicar" restores it. The station checks the
   whole file again before writing any of it. */
(function () {
  "use strict";

  const form = document.getElementById("form-copia");
  if (!form) return;
  const arquivo = document.getElementById("arquivo-configuracao");
  const mensagem = document.getElementById("copia-mensagem");
  const previa = document.getElementById("copia-previa");
  const corpo = document.getElementById("copia-diferencas");
  const aplicar = document.getElementById("copia-aplicar");
  const cancelar = document.getElementById("copia-cancelar");
  let conteudo = null;  // the chosen file, parsed

  function celula(texto) {
    const td = document.createElement("td");
    td.textContent = texto === null ? "(nenhum)" : texto;
    return td;
  }

  function mostrarDiferencas(lista) {
    corpo.replaceChildren(...lista.map(function (d) {
      const tr = document.createElement("tr");
      const th = document.createElement("th");
      th.scope = "row";
      th.textContent = d.campo;
      tr.append(th, celula(d.atual), celula(d.novo));
      return tr;
    }));
  }

  function fechar() {
    previa.hidden = true;
    corpo.replaceChildren();
    conteudo = null;
  }

  form.addEventListener("submit", async function (ev) {
    ev.preventDefault();
    fechar();
    const f = arquivo.files && arquivo.files[0];
    if (!f) {
      Estacao.mostrarMensagem(mensagem, "Escolha um arquivo de configuração.");
      arquivo.focus();
      return;
    }
    let dados;
    try {
      dados = JSON.parse(await f.text());
    } catch (e) {
      Estacao.mostrarMensagem(mensagem, "O arquivo escolhido não é um arquivo de configuração (não é JSON).");
      return;
    }
    try {
      const r = await Estacao.enviarJSON("/api/sistema/configuracao/previa", dados);
      if (!r.diferencas.length) {
        Estacao.mostrarMensagem(mensagem, "O arquivo é igual à configuração atual: nada muda.", "info");
        return;
      }
      conteudo = dados;
      mostrarDiferencas(r.diferencas);
      previa.hidden = false;
      Estacao.mostrarMensagem(mensagem, r.diferencas.length + (r.diferencas.length === 1 ? " mudança" : " mudanças") +
        ". Confira e aplique, ou cancele.", "info");
      aplicar.focus();
    } catch (e) {
      Estacao.mostrarMensagem(mensagem, "O arquivo não pode ser restaurado. " + Estacao.textoErro(e));
    }
  });

  aplicar.addEventListener("click", async function () {
    if (!conteudo) return;
    aplicar.disabled = true;
    try {
      const r = await Estacao.enviarJSON("/api/sistema/configuracao/restaurar", conteudo);
      fechar();
      Estacao.mostrarMensagem(mensagem, "Configuração restaurada (" + r.diferencas.length +
        (r.diferencas.length === 1 ? " mudança" : " mudanças") + "). Mudanças de rede só valem depois de reiniciar a estação.", "ok");
    } catch (e) {
      Estacao.mostrarMensagem(mensagem, "A configuração não foi restaurada; nada foi alterado. " + Estacao.textoErro(e));
    } finally {
      aplicar.disabled = false;
    }
  });

  cancelar.addEventListener("click", function () {
    fechar();
    Estacao.mostrarMensagem(mensagem, "Nada foi alterado.", "info");
  });
})();
