/* Lanes page: every lane in a table, each row editable and saved on its own;
   a form adds a lane. Values are checked before sending (Estacao.regras: the
   lane number within the board's lanes, a plausible loop distance, a named
   direction); the server's "inserido"/"atualizado" is shown as
   "Faixa N: inserida/atualizada". */
(function () {
  "use strict";

  const corpo = document.getElementById("faixas-corpo");
  const mensagem = document.getElementById("faixas-mensagem");
  const bloco = document.getElementById("bloco-faixas");
  const formNova = document.getElementById("nova-faixa");
  const erroNova = document.getElementById("nova-erro");

  const MIN = -2147483648, MAX = 2147483647;

  // A whole number within the stored range, or null.
  function inteiro(texto) {
    const t = String(texto).trim();
    if (!/^[+-]?\d+$/.test(t)) return null;
    const n = Number(t);
    return n >= MIN && n <= MAX ? n : null;
  }

  // A select of Sim/Não that keeps any other stored value as its own option.
  function seletorSimNao(id, valor, rotulo) {
    const s = document.createElement("select");
    s.id = id;
    s.setAttribute("aria-label", rotulo);
    const opcoes = [["1", "Sim"], ["0", "Não"]];
    if (valor !== 0 && valor !== 1) opcoes.push([String(valor), "Outro (" + valor + ")"]);
    for (const [v, t] of opcoes) {
      const o = document.createElement("option");
      o.value = v;
      o.textContent = t;
      s.append(o);
    }
    s.value = String(valor);
    return s;
  }

  // The named directions, keeping any other stored code as its own option.
  function seletorSentido(id, valor, rotulo) {
    const s = document.createElement("select");
    s.id = id;
    if (rotulo) s.setAttribute("aria-label", rotulo);
    preencherSentidos(s, valor);
    return s;
  }

  function preencherSentidos(s, valor) {
    const opcoes = Estacao.regras.SENTIDOS.slice();
    if (!opcoes.some(function (p) { return p[0] === valor; })) opcoes.push([valor, Estacao.regras.nomeSentido(valor)]);
    s.replaceChildren(...opcoes.map(function (p) {
      const o = document.createElement("option");
      o.value = String(p[0]);
      o.textContent = p[1];
      return o;
    }));
    s.value = String(valor);
  }

  function campoNumero(id, valor, rotulo) {
    const i = document.createElement("input");
    i.id = id;
    i.inputMode = "numeric";
    i.value = String(valor);
    i.setAttribute("aria-label", rotulo);
    return i;
  }

  function td(rotulo, conteudo, classe) {
    const c = document.createElement("td");
    c.dataset.rotulo = rotulo;
    if (classe) c.className = classe;
    if (conteudo instanceof Node) c.append(conteudo); else c.textContent = conteudo;
    return c;
  }

  function linha(f) {
    const n = f.numero_faixa;
    const tr = document.createElement("tr");
    tr.id = "linha-faixa-" + n;
    const ativa = seletorSimNao("ativa-" + n, f.esta_ativa, "Faixa " + n + " ativa");
    const distancia = campoNumero("distancia-" + n, f.distancia_laco_cm, "Distância entre laços da faixa " + n + " (cm)");
    const virtual = seletorSimNao("virtual-" + n, f.faixa_virtual, "Faixa " + n + " virtual");
    const sentido = seletorSentido("sentido-" + n, f.sentido_fluxo, "Sentido do fluxo da faixa " + n);
    const botao = document.createElement("button");
    botao.type = "button";
    botao.className = "botao";
    botao.textContent = "Salvar faixa " + n;
    const resultado = document.createElement("span");
    resultado.setAttribute("role", "status");
    const celulaFaixa = td("Faixa", String(n), "numero celula-faixa");
    tr.append(celulaFaixa, td("Ativa", ativa), td("Distância (cm)", distancia), td("Virtual", virtual),
      td("Sentido", sentido), td("Gravar", botao), td("Resultado", resultado, "resultado"));

    botao.addEventListener("click", async function () {
      distancia.removeAttribute("aria-invalid");
      Estacao.limparMensagem(mensagem);
      const d = inteiro(distancia.value), s = Number(sentido.value);
      const motivo = d === null ? null : Estacao.regras.distancia(d);
      if (d === null || motivo) {
        distancia.setAttribute("aria-invalid", "true");
        resultado.className = "estado estado-alerta";
        resultado.textContent = d === null ? "Use um número inteiro" : "Não salva";
        if (motivo) Estacao.mostrarMensagem(mensagem, "Faixa " + n + " não foi salva. " + motivo);
        distancia.focus();
        return;
      }
      botao.disabled = true;
      resultado.className = "carregando";
      resultado.textContent = "Salvando…";
      try {
        const r = await Estacao.enviarJSON("/api/faixas/gravar", {
          numero_faixa: n, esta_ativa: Number(ativa.value), distancia_laco_cm: d,
          faixa_virtual: Number(virtual.value), sentido_fluxo: s,
        });
        resultado.className = "estado estado-ok";
        resultado.textContent = Estacao.regras.resultadoFaixa(n, r && r.status);
      } catch (e) {
        resultado.className = "estado estado-alerta";
        resultado.textContent = "Não salvo";
        Estacao.mostrarMensagem(mensagem, "Faixa " + n + " não foi salva. " + Estacao.textoErro(e));
      } finally {
        botao.disabled = false;
      }
    });
    return tr;
  }

  async function carregar(destaque) {
    try {
      const faixas = await Estacao.buscarJSON("/api/faixas/listar");
      if (faixas.length === 0) {
        const tr = document.createElement("tr");
        const c = td("", "Nenhuma faixa cadastrada. Use o formulário abaixo para adicionar.", "celula-vazia");
        c.colSpan = 7;
        tr.append(c);
        corpo.replaceChildren(tr);
      } else {
        corpo.replaceChildren(...faixas.map(linha));
      }
      Estacao.marcarDesatualizado(bloco, false);
      if (destaque) {
        const r = document.querySelector("#linha-faixa-" + destaque.numero + " [role=status]");
        if (r) { r.className = "estado estado-ok"; r.textContent = Estacao.regras.resultadoFaixa(destaque.numero, destaque.status); }
      }
    } catch (e) {
      Estacao.mostrarMensagem(mensagem, "Não foi possível carregar as faixas. " + Estacao.textoErro(e));
      if (corpo.querySelector("tr[id]")) Estacao.marcarDesatualizado(bloco, true);
      else corpo.replaceChildren();
    }
  }

  formNova.addEventListener("submit", async function (ev) {
    ev.preventDefault();
    erroNova.textContent = "";
    const campos = {
      numero_faixa: document.getElementById("nova-numero"),
      distancia_laco_cm: document.getElementById("nova-distancia"),
    };
    const dados = {
      esta_ativa: Number(document.getElementById("nova-ativa").value),
      faixa_virtual: Number(document.getElementById("nova-virtual").value),
      sentido_fluxo: Number(document.getElementById("nova-sentido").value),
    };
    const limite = await Estacao.regras.faixasPlaca();
    for (const [chave, campo] of Object.entries(campos)) {
      campo.removeAttribute("aria-invalid");
      const v = inteiro(campo.value);
      const motivo = v === null
        ? "“" + document.querySelector("label[for=" + campo.id + "]").textContent + "” precisa ser um número inteiro."
        : (chave === "numero_faixa" ? Estacao.regras.faixa(v, limite) : Estacao.regras.distancia(v));
      if (motivo) {
        campo.setAttribute("aria-invalid", "true");
        erroNova.textContent = motivo;
        campo.focus();
        return;
      }
      dados[chave] = v;
    }
    const botao = formNova.querySelector("button[type=submit]");
    botao.disabled = true;
    try {
      const r = await Estacao.enviarJSON("/api/faixas/gravar", dados);
      const status = (r && r.status) || "gravado";
      Estacao.mostrarMensagem(mensagem, Estacao.regras.resultadoFaixa(dados.numero_faixa, status) + ".", "ok");
      campos.numero_faixa.value = "";
      await carregar({ numero: dados.numero_faixa, status: status });
    } catch (e) {
      Estacao.mostrarMensagem(mensagem, "A faixa não foi adicionada. " + Estacao.textoErro(e));
    } finally {
      botao.disabled = false;
    }
  });

  preencherSentidos(document.getElementById("nova-sentido"), 0);
  Estacao.regras.faixasPlaca().then(function (limite) {
    const numero = document.getElementById("nova-numero");
    numero.placeholder = "1 a " + limite;
  });
  carregar();
})();
