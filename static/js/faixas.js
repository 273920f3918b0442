/* Lanes page: every lane the board counts (/api/faixas/placa), configured or
   not, editable in place and saved all at once (/api/faixas/gravar-todas: all
   or none, the bad lane named). Values are checked before sending
   (Estacao.regras); each row then shows "Faixa N: inserida/atualizada".

   The calibration aid: a lane's recent passages (/api/faixas/passagens), the
   test vehicle's ones ticked, and the known speed or length give a suggested
   loop distance with its effect on those passages (/api/faixas/calibrar);
   "Usar" puts it into the lane's row, still unsaved. */
(function () {
  "use strict";

  const corpo = document.getElementById("faixas-corpo");
  const mensagem = document.getElementById("faixas-mensagem");
  const bloco = document.getElementById("bloco-faixas");
  const fora = document.getElementById("faixas-fora");
  const salvar = document.getElementById("salvar-todas");

  const MIN = -2147483648, MAX = 2147483647;
  let linhas = [];  // {n, tr, ativa, distancia, virtual, sentido, resultado}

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
    s.setAttribute("aria-label", rotulo);
    const opcoes = Estacao.regras.SENTIDOS.slice();
    if (!opcoes.some(function (p) { return p[0] === valor; })) opcoes.push([valor, Estacao.regras.nomeSentido(valor)]);
    s.replaceChildren(...opcoes.map(function (p) {
      const o = document.createElement("option");
      o.value = String(p[0]);
      o.textContent = p[1];
      return o;
    }));
    s.value = String(valor);
    return s;
  }

  function td(rotulo, conteudo, classe) {
    const c = document.createElement("td");
    c.dataset.rotulo = rotulo;
    if (classe) c.className = classe;
    for (const parte of [].concat(conteudo)) {
      if (parte instanceof Node) c.append(parte); else c.append(document.createTextNode(parte));
    }
    return c;
  }

  function etiqueta(texto) {
    const s = document.createElement("span");
    s.className = "estado estado-neutro";
    s.textContent = texto;
    return s;
  }

  function linha(f, padrao) {
    const n = f.numero_faixa;
    const tr = document.createElement("tr");
    tr.id = "linha-faixa-" + n;
    const ativa = seletorSimNao("ativa-" + n, f.esta_ativa, "Faixa " + n + " ativa");
    const distancia = document.createElement("input");
    distancia.id = "distancia-" + n;
    distancia.inputMode = "numeric";
    distancia.value = String(f.distancia_laco_cm);
    distancia.setAttribute("aria-label", "Distância entre laços da faixa " + n + " (cm)");
    const virtual = seletorSimNao("virtual-" + n, f.faixa_virtual, "Faixa " + n + " virtual");
    const sentido = seletorSentido("sentido-" + n, f.sentido_fluxo, "Sentido do fluxo da faixa " + n);
    const resultado = document.createElement("span");
    resultado.setAttribute("role", "status");
    const celulaFaixa = [String(n)];
    const celulaDistancia = [distancia];
    if (!f.cadastrada) {
      tr.classList.add("faixa-nao-cadastrada");
      celulaFaixa.push(" ", etiqueta("não cadastrada"));
      const nota = document.createElement("span");
      nota.className = "nota bloco-nota";
      nota.textContent = "Sem cadastro: as velocidades usam o padrão de " + padrao + " cm.";
      celulaDistancia.push(nota);
      distancia.setAttribute("aria-description", nota.textContent);
    } else if (f.distancia_em_uso_cm !== f.distancia_laco_cm) {
      const nota = document.createElement("span");
      nota.className = "nota bloco-nota";
      nota.textContent = "Em uso: " + f.distancia_em_uso_cm + " cm (padrão).";
      celulaDistancia.push(nota);
    }
    const caixaDistancia = document.createElement("div");
    caixaDistancia.className = "campo-com-nota";
    caixaDistancia.append(...celulaDistancia);
    tr.append(td("Faixa", celulaFaixa, "numero celula-faixa"), td("Ativa", ativa), td("Distância (cm)", caixaDistancia),
      td("Virtual", virtual), td("Sentido", sentido), td("Resultado", resultado, "resultado"));
    return { n: n, tr: tr, ativa: ativa, distancia: distancia, virtual: virtual, sentido: sentido, resultado: resultado };
  }

  async function carregar() {
    try {
      const d = await Estacao.buscarJSON("/api/faixas/placa");
      linhas = d.faixas.map(function (f) { return linha(f, d.distancia_padrao_cm); });
      corpo.replaceChildren(...linhas.map(function (l) { return l.tr; }));
      salvar.disabled = linhas.length === 0;
      if (d.fora_da_placa.length) {
        fora.textContent = "Também cadastradas, mas fora das " + d.faixas_placa + " faixas da placa (não são contadas): " +
          d.fora_da_placa.map(function (f) { return f.numero_faixa; }).join(", ") + ".";
        fora.hidden = false;
      } else {
        fora.hidden = true;
      }
      preencherFaixasCalibracao(d.faixas);
      Estacao.marcarDesatualizado(bloco, false);
    } catch (e) {
      Estacao.mostrarMensagem(mensagem, "Não foi possível carregar as faixas. " + Estacao.textoErro(e));
      if (linhas.length) Estacao.marcarDesatualizado(bloco, true);
      else corpo.replaceChildren();
    }
  }

  salvar.addEventListener("click", async function () {
    Estacao.limparMensagem(mensagem);
    const faixas = [];
    for (const l of linhas) {
      l.distancia.removeAttribute("aria-invalid");
      l.resultado.className = "";
      l.resultado.textContent = "";
    }
    // Every row is checked first; the first bad one is named and nothing is sent.
    for (const l of linhas) {
      const d = inteiro(l.distancia.value);
      const motivo = d === null ? "A distância precisa ser um número inteiro de centímetros." : Estacao.regras.distancia(d);
      if (motivo) {
        l.distancia.setAttribute("aria-invalid", "true");
        l.resultado.className = "estado estado-alerta";
        l.resultado.textContent = d === null ? "Use um número inteiro" : "Não salva";
        Estacao.mostrarMensagem(mensagem, "Nenhuma faixa foi salva. Faixa " + l.n + ": " + motivo);
        l.distancia.focus();
        return;
      }
      faixas.push({
        numero_faixa: l.n, esta_ativa: Number(l.ativa.value), distancia_laco_cm: d,
        faixa_virtual: Number(l.virtual.value), sentido_fluxo: Number(l.sentido.value),
      });
    }
    salvar.disabled = true;
    for (const l of linhas) { l.resultado.className = "carregando"; l.resultado.textContent = "Salvando…"; }
    try {
      const r = await Estacao.enviarJSON("/api/faixas/gravar-todas", { faixas: faixas });
      const porFaixa = new Map(r.faixas.map(function (x) { return [x.numero_faixa, x.status]; }));
      await carregar();
      for (const l of linhas) {
        if (!porFaixa.has(l.n)) continue;
        l.resultado.className = "estado estado-ok";
        l.resultado.textContent = Estacao.regras.resultadoFaixa(l.n, porFaixa.get(l.n));
      }
      Estacao.mostrarMensagem(mensagem, "Todas as " + faixas.length + " faixas foram salvas.", "ok");
    } catch (e) {
      for (const l of linhas) { l.resultado.className = "estado estado-alerta"; l.resultado.textContent = "Não salva"; }
      Estacao.mostrarMensagem(mensagem, "Nenhuma faixa foi salva. " + Estacao.textoErro(e));
    } finally {
      salvar.disabled = linhas.length === 0;
    }
  });

  // Calibration.
  const selFaixa = document.getElementById("calibrar-faixa");
  const selTipo = document.getElementById("calibrar-tipo");
  const valor = document.getElementById("calibrar-valor");
  const rotuloValor = document.getElementById("rotulo-calibrar-valor");
  const erroCalibrar = document.getElementById("calibrar-erro");
  const blocoPassagens = document.getElementById("calibrar-passagens");
  const corpoPassagens = document.getElementById("calibrar-corpo");
  const resultado = document.getElementById("calibrar-resultado");
  const aviso = document.getElementById("calibrar-aviso");
  let sugestao = null;  // {faixa, distancia}
  let passagensCarregadas = new Map();

  function preencherFaixasCalibracao(faixas) {
    const atual = selFaixa.value;
    selFaixa.replaceChildren(...faixas.map(function (f) {
      const o = document.createElement("option");
      o.value = String(f.numero_faixa);
      o.textContent = "Faixa " + f.numero_faixa;
      return o;
    }));
    if (atual) selFaixa.value = atual;
  }

  function decimal(v) {
    return v === null || v === undefined ? "—" : Number(v).toLocaleString("pt-BR", { minimumFractionDigits: 1, maximumFractionDigits: 1 });
  }

  function horaDe(texto) { return typeof texto === "string" ? texto.slice(11) : "—"; }

  function limparResultado() {
    resultado.hidden = true;
    sugestao = null;
  }

  selTipo.addEventListener("change", function () {
    rotuloValor.textContent = selTipo.value === "velocidade" ? "Velocidade conhecida (km/h)" : "Comprimento conhecido (cm)";
    limparResultado();
  });
  selFaixa.addEventListener("change", function () { blocoPassagens.hidden = true; limparResultado(); });

  document.getElementById("calibrar-carregar").addEventListener("click", async function () {
    erroCalibrar.textContent = "";
    limparResultado();
    try {
      const d = await Estacao.buscarJSON("/api/faixas/passagens?faixa=" + encodeURIComponent(selFaixa.value) + "&limite=30");
      passagensCarregadas = new Map(d.passagens.map(function (p) { return [p.id, p]; }));
      if (d.passagens.length === 0) {
        corpoPassagens.replaceChildren();
        blocoPassagens.hidden = true;
        erroCalibrar.textContent = "A faixa " + d.numero_faixa + " não tem passagens registradas.";
        return;
      }
      corpoPassagens.replaceChildren(...d.passagens.map(function (p) {
        const tr = document.createElement("tr");
        const marca = document.createElement("input");
        marca.type = "checkbox";
        marca.value = String(p.id);
        marca.id = "passagem-" + p.id;
        marca.disabled = !(p.tempo_velocidade_ms > 0);
        marca.setAttribute("aria-label", "Usar a passagem das " + horaDe(p.data_hora_registro));
        tr.append(Estacao.celula(marca), Estacao.celula(horaDe(p.data_hora_registro), "numero"),
          Estacao.celula(String(p.tempo_velocidade_ms), "numero"), Estacao.celula(String(p.tempo_ocupacao_ms), "numero"),
          Estacao.celula(decimal(p.velocidade_kmh), "numero"), Estacao.celula(decimal(p.comprimento_cm), "numero"));
        return tr;
      }));
      blocoPassagens.hidden = false;
    } catch (e) {
      erroCalibrar.textContent = "Não foi possível ler as passagens. " + Estacao.textoErro(e);
    }
  });

  document.getElementById("calibrar-calcular").addEventListener("click", async function () {
    erroCalibrar.textContent = "";
    limparResultado();
    valor.removeAttribute("aria-invalid");
    const v = inteiro(valor.value);
    if (v === null || v <= 0) {
      valor.setAttribute("aria-invalid", "true");
      erroCalibrar.textContent = "“" + rotuloValor.textContent + "” precisa ser um número inteiro maior que zero.";
      valor.focus();
      return;
    }
    const ids = Array.from(corpoPassagens.querySelectorAll("input[type=checkbox]:checked")).map(function (c) { return Number(c.value); });
    if (ids.length === 0) {
      erroCalibrar.textContent = "Marque ao menos uma passagem do veículo de teste.";
      return;
    }
    const faixa = Number(selFaixa.value);
    const pedido = { numero_faixa: faixa, passagens: ids.map(function (id) { return { id: id }; }) };
    pedido[selTipo.value === "velocidade" ? "velocidade_kmh" : "comprimento_cm"] = v;
    try {
      const r = await Estacao.enviarJSON("/api/faixas/calibrar", pedido);
      document.getElementById("calibrar-sugestao").textContent = "Distância sugerida para a faixa " + faixa + ": " +
        r.distancia_sugerida_cm + " cm (hoje as velocidades usam " + r.distancia_atual_cm + " cm).";
      const avisos = [];
      if (!r.plausivel) avisos.push("A distância calculada fica fora de 50 a 1500 cm: confira o valor informado e as passagens marcadas.");
      if (r.dispersao_pct > 10) avisos.push("As passagens marcadas discordam entre si em " + decimal(r.dispersao_pct) + "%: confira se todas são do veículo de teste.");
      aviso.textContent = avisos.join(" ");
      aviso.hidden = avisos.length === 0;
      document.getElementById("calibrar-efeito").replaceChildren(...r.passagens.map(function (p) {
        const tr = document.createElement("tr");
        const orig = passagensCarregadas.get(p.id);
        tr.append(Estacao.celula(horaDe(orig && orig.data_hora_registro), "numero"),
          Estacao.celula(decimal(p.velocidade_atual_kmh) + " km/h", "numero"),
          Estacao.celula(decimal(p.velocidade_sugerida_kmh) + " km/h", "numero"),
          Estacao.celula(decimal(p.comprimento_atual_cm) + " cm", "numero"),
          Estacao.celula(decimal(p.comprimento_sugerido_cm) + " cm", "numero"));
        return tr;
      }));
      const usar = document.getElementById("calibrar-usar");
      usar.textContent = "Usar " + r.distancia_sugerida_cm + " cm na faixa " + faixa;
      usar.disabled = !r.plausivel;
      sugestao = { faixa: faixa, distancia: r.distancia_sugerida_cm };
      resultado.hidden = false;
    } catch (e) {
      erroCalibrar.textContent = "Não foi possível calcular. " + Estacao.textoErro(e);
    }
  });

  document.getElementById("calibrar-usar").addEventListener("click", function () {
    if (!sugestao) return;
    const l = linhas.find(function (x) { return x.n === sugestao.faixa; });
    if (!l) return;
    l.distancia.value = String(sugestao.distancia);
    l.distancia.removeAttribute("aria-invalid");
    l.resultado.className = "estado estado-neutro";
    l.resultado.textContent = "Alterada, não salva";
    Estacao.mostrarMensagem(mensagem, "Faixa " + sugestao.faixa + ": distância " + sugestao.distancia +
      " cm preenchida. Use “Salvar todas as faixas” para gravar.", "info");
    l.distancia.focus();
  });

  carregar();
})();
