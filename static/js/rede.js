/* Network page: address, netmask, gateway (dotted quads checked before
   sending), central server address and equipment number. */
(function () {
  "use strict";

  const form = document.getElementById("form-rede");
  const mensagem = document.getElementById("rede-mensagem");
  const carregando = document.getElementById("rede-carregando");
  const ENDERECOS = { ip_local: "o endereço IP", netmask: "a máscara de rede", gateway: "o gateway" };

  // Four numbers 0-255 separated by dots; no leading zeros (read as octal by the system).
  function ehIPv4(texto) {
    const partes = texto.split(".");
    return partes.length === 4 && partes.every(function (p) {
      return /^(0|[1-9]\d{0,2})$/.test(p) && Number(p) <= 255;
    });
  }

  function ehInteiro(texto) {
    const t = texto.trim();
    if (!/^[+-]?\d+$/.test(t)) return false;
    const n = Number(t);
    return n >= -2147483648 && n <= 2147483647;
  }

  function marcar(id, erro) {
    const campo = document.getElementById(id);
    document.getElementById("erro-" + id).textContent = erro || "";
    if (erro) campo.setAttribute("aria-invalid", "true"); else campo.removeAttribute("aria-invalid");
    return erro ? campo : null;
  }

  async function carregar() {
    try {
      const r = await Estacao.buscarJSON("/api/rede");
      carregando.hidden = true;
      form.hidden = false;
      if (r && r.banco_vazio) {
        Estacao.mostrarMensagem(mensagem, "Ainda não há configuração de rede gravada. Preencha e salve.", "info");
        return;
      }
      for (const chave of ["ip_local", "netmask", "gateway", "cdn_central"]) document.getElementById(chave).value = r[chave];
      document.getElementById("rede_id_equipamento").value = r.id_equipamento;
    } catch (e) {
      carregando.hidden = true;
      Estacao.mostrarMensagem(mensagem, "Não foi possível carregar as configurações de rede. " + Estacao.textoErro(e));
    }
  }

  form.addEventListener("submit", async function (ev) {
    ev.preventDefault();
    Estacao.limparMensagem(mensagem);
    const dados = {};
    const invalidos = [];
    for (const [chave, nome] of Object.entries(ENDERECOS)) {
      const valor = document.getElementById(chave).value.trim();
      dados[chave] = valor;
      const erro = valor === "" ? "Preencha " + nome + "." :
        (ehIPv4(valor) ? "" : "Use quatro números de 0 a 255 separados por pontos, como 192.168.1.2.");
      const c = marcar(chave, erro);
      if (c) invalidos.push(c);
    }
    const numero = document.getElementById("rede_id_equipamento").value.trim();
    const c = marcar("rede_id_equipamento", ehInteiro(numero) ? "" : "Use um número inteiro.");
    if (c) invalidos.push(c);
    if (invalidos.length) {
      Estacao.mostrarMensagem(mensagem, "Corrija os campos marcados antes de salvar.");
      invalidos[0].focus();
      return;
    }
    dados.cdn_central = document.getElementById("cdn_central").value.trim();
    dados.id_equipamento = numero;
    const botao = form.querySelector("button[type=submit]");
    botao.disabled = true;
    try {
      await Estacao.enviarJSON("/api/rede", dados);
      Estacao.mostrarMensagem(mensagem, "Configurações de rede salvas (atualizado). Reinicie a estação para aplicar os novos endereços.", "ok");
      const n = document.getElementById("numero-equipamento");
      if (n) n.textContent = String(Number(numero));
    } catch (e) {
      Estacao.mostrarMensagem(mensagem, "As configurações de rede não foram salvas. " + Estacao.textoErro(e));
    } finally {
      botao.disabled = false;
    }
  });

  carregar();
})();
