/* Configuration page: equipment number, window length, door-alarm time and
   piezo flag; loaded, checked as whole numbers (the window length also by
   Estacao.regras.janela) and saved. */
(function () {
  "use strict";

  const form = document.getElementById("form-config");
  const mensagem = document.getElementById("config-mensagem");
  const carregando = document.getElementById("config-carregando");
  const bloco = document.getElementById("bloco-config");
  const NUMERICOS = ["id_equipamento", "tempo_amostra_minutos", "alarme_porta_segundos"];
  const MIN = -2147483648, MAX = 2147483647;

  function inteiro(texto) {
    const t = String(texto).trim();
    if (!/^[+-]?\d+$/.test(t)) return null;
    const n = Number(t);
    return n >= MIN && n <= MAX ? n : null;
  }

  function definirPiezo(valor) {
    const s = document.getElementById("usa_piezo");
    const outro = s.querySelector("option[data-outro]");
    if (outro) outro.remove();
    if (valor !== 0 && valor !== 1) {
      const o = document.createElement("option");
      o.value = String(valor);
      o.dataset.outro = "1";
      o.textContent = "Outro valor (" + valor + ")";
      s.append(o);
    }
    s.value = String(valor);
  }

  async function carregar() {
    form.hidden = true;
    try {
      const c = await Estacao.buscarJSON("/api/config");
      carregando.hidden = true;
      if (c && c.banco_vazio) {
        Estacao.mostrarMensagem(mensagem, "O banco de dados não tem a linha de configuração do equipamento; nada pode ser salvo até que ela seja criada na instalação.", "info");
        return;
      }
      for (const chave of NUMERICOS) document.getElementById(chave).value = String(c[chave]);
      definirPiezo(c.usa_piezo);
      form.hidden = false;
      Estacao.marcarDesatualizado(bloco, false);
    } catch (e) {
      carregando.hidden = true;
      Estacao.mostrarMensagem(mensagem, "Não foi possível carregar a configuração. " + Estacao.textoErro(e));
    }
  }

  form.addEventListener("submit", async function (ev) {
    ev.preventDefault();
    Estacao.limparMensagem(mensagem);
    const dados = {};
    let primeiroInvalido = null;
    for (const chave of NUMERICOS) {
      const campo = document.getElementById(chave);
      const erro = document.getElementById("erro-" + chave);
      const v = inteiro(campo.value);
      const motivo = v === null
        ? (campo.value.trim() === "" ? "Preencha este campo." : "Use um número inteiro, sem vírgula nem ponto.")
        : (chave === "tempo_amostra_minutos" ? Estacao.regras.janela(v) : null);
      if (motivo) {
        campo.setAttribute("aria-invalid", "true");
        erro.textContent = motivo;
        if (!primeiroInvalido) primeiroInvalido = campo;
      } else {
        campo.removeAttribute("aria-invalid");
        erro.textContent = "";
        dados[chave] = v;
      }
    }
    if (primeiroInvalido) {
      Estacao.mostrarMensagem(mensagem, "Corrija os campos marcados antes de salvar.");
      primeiroInvalido.focus();
      return;
    }
    dados.usa_piezo = Number(document.getElementById("usa_piezo").value);
    const botao = form.querySelector("button[type=submit]");
    botao.disabled = true;
    try {
      await Estacao.enviarJSON("/api/config", dados);
      Estacao.mostrarMensagem(mensagem, "Configuração salva (atualizado).", "ok");
      const n = document.getElementById("numero-equipamento");
      if (n) n.textContent = String(dados.id_equipamento);
    } catch (e) {
      Estacao.mostrarMensagem(mensagem, "A configuração não foi salva. " + Estacao.textoErro(e));
    } finally {
      botao.disabled = false;
    }
  });

  carregar();
})();
