/* The password form of the system page: the current password and the new one
   twice, checked here (8 to 72 characters, both copies equal) and then by the
   station, which also checks the current password. */
(function () {
  "use strict";

  const form = document.getElementById("form-senha");
  if (!form) return;
  const mensagem = document.getElementById("senha-mensagem");
  const atual = document.getElementById("senha-atual");
  const nova = document.getElementById("senha-nova");
  const repetida = document.getElementById("senha-confirmacao");

  function recusar(campo, texto) {
    campo.setAttribute("aria-invalid", "true");
    Estacao.mostrarMensagem(mensagem, texto);
    campo.focus();
  }

  form.addEventListener("submit", async function (ev) {
    ev.preventDefault();
    Estacao.limparMensagem(mensagem);
    for (const c of [atual, nova, repetida]) c.removeAttribute("aria-invalid");
    const bytes = new TextEncoder().encode(nova.value).length;
    if (atual.value === "") return recusar(atual, "Digite a senha atual.");
    if (nova.value.length < 8 || bytes > 72) return recusar(nova, "A nova senha precisa ter de 8 a 72 caracteres.");
    if (nova.value !== repetida.value) return recusar(repetida, "As duas cópias da nova senha não são iguais.");
    const botao = form.querySelector("button[type=submit]");
    botao.disabled = true;
    try {
      await Estacao.enviarJSON("/api/usuario/senha", { senha_atual: atual.value, senha_nova: nova.value });
      form.reset();
      Estacao.mostrarMensagem(mensagem, "Senha trocada. Use a nova senha na próxima entrada; as outras sessões abertas com a senha antiga foram encerradas.", "ok");
    } catch (e) {
      Estacao.mostrarMensagem(mensagem, "A senha não foi trocada. " + Estacao.textoErro(e));
    } finally {
      botao.disabled = false;
    }
  });
})();
