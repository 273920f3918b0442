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

  function numeroIPv4(texto) {
    return texto.split(".").reduce(function (v, p) { return v * 256 + Number(p); }, 0);
  }

  // The server's rules for the addresses as a whole (it answers only
  // "Payload inválido"): returns { campo, motivo } for the first rule broken,
  // or null. Addresses are numbers below 2^32; arithmetic stays exact in doubles.
  function problemaRede(ip, mascara, gateway) {
    const e = numeroIPv4(ip), m = numeroIPv4(mascara), g = numeroIPv4(gateway);
    const zeros = 4294967296 - 1 - m;  // host bits of the mask
    if (m === 0 || (zeros & (zeros + 1)) !== 0)
      return { campo: "netmask", motivo: "A máscara precisa ter todos os bits 1 antes dos bits 0, como 255.255.255.0." };
    const tamanho = zeros + 1;
    const rede = e - (e % tamanho), difusao = rede + zeros;
    const primeiro = Math.floor(e / 16777216);
    if (e === 0 || e === 4294967295) return { campo: "ip_local", motivo: "0.0.0.0 e 255.255.255.255 não podem ser o endereço da estação." };
    if (primeiro === 127) return { campo: "ip_local", motivo: "Endereços 127.x.x.x são de uso interno da própria máquina." };
    if (primeiro >= 224) return { campo: "ip_local", motivo: "Endereços de 224.0.0.0 em diante não servem para uma estação." };
    if (e === rede) return { campo: "ip_local", motivo: "Este é o endereço da própria rede, não de uma máquina nela." };
    if (e === difusao) return { campo: "ip_local", motivo: "Este é o endereço de difusão (broadcast) da rede." };
    if (g - (g % tamanho) !== rede) return { campo: "gateway", motivo: "O gateway precisa estar na mesma rede que o endereço IP (confira também a máscara)." };
    if (g === rede) return { campo: "gateway", motivo: "Este é o endereço da própria rede, não de uma máquina nela." };
    if (g === difusao) return { campo: "gateway", motivo: "Este é o endereço de difusão (broadcast) da rede." };
    if (g === e) return { campo: "gateway", motivo: "O gateway não pode ser o próprio endereço da estação." };
    return null;
  }

  // Control characters (C0, DEL, C1) or more than 100 characters.
  function problemaCentral(texto) {
    if (/[\u0000-\u001f\u007f-\u009f]/.test(texto)) return "O endereço não pode conter caracteres de controle.";
    if (Array.from(texto).length > 100) return "Use no máximo 100 caracteres.";
    return "";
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
    if (!invalidos.length) {
      const p = problemaRede(dados.ip_local, dados.netmask, dados.gateway);
      if (p) invalidos.push(marcar(p.campo, p.motivo));
    }
    const central = document.getElementById("cdn_central").value.trim();
    const cc = marcar("cdn_central", problemaCentral(central));
    if (cc) invalidos.push(cc);
    const numero = document.getElementById("rede_id_equipamento").value.trim();
    const c = marcar("rede_id_equipamento", ehInteiro(numero) ? "" : "Use um número inteiro.");
    if (c) invalidos.push(c);
    if (invalidos.length) {
      const nomes = invalidos.map(function (c) { return document.querySelector('label[for="' + c.id + '"]').textContent; });
      Estacao.mostrarMensagem(mensagem, "Corrija antes de salvar: " + nomes.join(", ") + ".");
      invalidos[0].focus();
      return;
    }
    dados.cdn_central = central;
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
