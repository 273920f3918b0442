/* System page: restart, shut down and the two history wipes, each behind a
   confirmation that names what will be lost, with the outcome reported. */
(function () {
  "use strict";

  const mensagem = document.getElementById("sistema-mensagem");
  const dialogo = document.getElementById("confirmacao");
  const titulo = document.getElementById("confirmacao-titulo");
  const texto = document.getElementById("confirmacao-texto");
  const confirmar = document.getElementById("confirmacao-confirmar");

  const ACOES = {
    reiniciar: {
      titulo: "Reiniciar a estação?",
      itens: [
        "A estação reinicia 3 segundos depois de confirmar.",
        "A contagem de veículos para até o equipamento voltar (em geral 1 a 2 minutos); veículos que passarem nesse tempo não são contados.",
        "Este site fica fora do ar até lá; depois será preciso entrar de novo.",
        "Nenhum dado gravado é apagado.",
      ],
      botao: "Reiniciar agora",
      sucesso: "Pedido aceito: a estação reinicia em 3 segundos. Aguarde alguns minutos e entre de novo.",
    },
    desligar: {
      titulo: "Desligar a estação?",
      itens: [
        "A estação desliga 3 segundos depois de confirmar.",
        "Nenhum veículo é contado até alguém religar o equipamento no gabinete.",
        "Este site fica inacessível até lá.",
        "Nenhum dado gravado é apagado.",
      ],
      botao: "Desligar agora",
      sucesso: "Pedido aceito: a estação desliga em 3 segundos. Ela só volta quando for religada no gabinete.",
    },
    limpar_amostras: {
      titulo: "Apagar o histórico de amostras?",
      itens: [
        "Todos os arquivos de amostra da estação, inclusive os que ainda não foram enviados à central.",
        "O registro de todas as janelas de amostragem (a lista da página Amostras).",
        "Todas as passagens de veículos gravadas, inclusive as que ainda não viraram amostra.",
        "Isto não pode ser desfeito. O que ainda não chegou à central se perde.",
      ],
      botao: "Apagar amostras e passagens",
      sucesso: "Histórico de amostras e passagens apagado.",
    },
    limpar_ocorrencias: {
      titulo: "Apagar o histórico de ocorrências?",
      itens: [
        "Todas as ocorrências registradas (eventos do sistema), inclusive as que ainda não foram enviadas à central.",
        "Isto não pode ser desfeito. O que ainda não chegou à central se perde.",
      ],
      botao: "Apagar ocorrências",
      sucesso: "Histórico de ocorrências apagado.",
    },
  };

  function confirmarAcao(acao) {
    const a = ACOES[acao];
    titulo.textContent = a.titulo;
    const intro = document.createElement("p");
    intro.textContent = acao.startsWith("limpar") ? "Serão apagados definitivamente:" : "O que acontece:";
    const ul = document.createElement("ul");
    for (const item of a.itens) {
      const li = document.createElement("li");
      li.textContent = item;
      ul.append(li);
    }
    texto.replaceChildren(intro, ul);
    confirmar.textContent = a.botao;
    confirmar.className = "botao " + (acao === "reiniciar" ? "botao-principal" : "botao-perigo");
    return new Promise(function (resolver) {
      dialogo.returnValue = "";
      dialogo.addEventListener("close", function () { resolver(dialogo.returnValue === "confirmar"); }, { once: true });
      dialogo.showModal();
    });
  }

  async function executar(botao) {
    const acao = botao.dataset.acao;
    if (!(await confirmarAcao(acao))) {
      Estacao.mostrarMensagem(mensagem, "Nada foi feito.", "info");
      botao.focus();
      return;
    }
    const botoes = document.querySelectorAll("[data-acao]");
    botoes.forEach(function (b) { b.disabled = true; });
    Estacao.mostrarMensagem(mensagem, "Enviando o pedido…", "info");
    try {
      await Estacao.enviarJSON("/api/sistema", { acao: acao });
      Estacao.mostrarMensagem(mensagem, ACOES[acao].sucesso, "ok");
    } catch (e) {
      // A power action goes ahead even when the station could not record it.
      const energia = { reiniciar: "reinicia", desligar: "desliga" }[acao];
      Estacao.mostrarMensagem(mensagem, (energia
        ? "O pedido não foi confirmado; se chegou à estação, ela " + energia + " mesmo assim em 3 segundos. "
        : "O pedido não foi executado. ") + Estacao.textoErro(e));
    } finally {
      botoes.forEach(function (b) { b.disabled = false; });
      botao.focus();
    }
  }

  document.querySelectorAll("[data-acao]").forEach(function (b) {
    b.addEventListener("click", function () { executar(b); });
  });
})();
