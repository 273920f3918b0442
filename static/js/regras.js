/* The checks the settings pages make before sending, with the reason for each
   refusal in plain words. Each check takes a whole number already read from
   its field and returns null when the value is accepted, or the text that
   explains why it is not.

   Estacao.regras.janela(minutos)            window length: 1 to 60, dividing 60
   Estacao.regras.faixa(numero, faixasPlaca) lane number: 1 to the board's lanes
   Estacao.regras.distancia(cm)              loop distance: positive and plausible
   Estacao.regras.SENTIDOS                   [code, name] of the flow directions
   Estacao.regras.nomeSentido(codigo)        the name, or "Outro (n)"
   Estacao.regras.resultadoFaixa(n, status)  "Faixa n: inserida" / "Faixa n: atualizada"
   Estacao.regras.faixasPlaca()              Promise of the board's lane count (8 when unknown) */
(function () {
  "use strict";

  const DIVISORES = [1, 2, 3, 4, 5, 6, 10, 12, 15, 20, 30, 60];
  const DISTANCIA_MIN = 50, DISTANCIA_MAX = 1500;
  const FAIXAS_PADRAO = 8;

  function lista(numeros) {
    return numeros.slice(0, -1).join(", ") + " ou " + numeros[numeros.length - 1];
  }

  function minutos(n) { return n === 1 || n === -1 ? n + " minuto" : n + " minutos"; }

  function janela(v) {
    if (v < 1) {
      return "A janela precisa ter pelo menos 1 minuto: com " + minutos(v) + " não há amostragem.";
    }
    if (v > 60) {
      return "A janela pode ter no máximo 60 minutos: as janelas recomeçam a cada hora cheia, " +
        "então uma janela de " + minutos(v) + " seria cortada na hora seguinte.";
    }
    if (60 % v !== 0) {
      return minutos(v) + " não divide a hora: as janelas recomeçam a cada hora cheia, então a última de cada hora " +
        "ficaria com " + minutos(60 % v) + " e as contagens não seriam comparáveis. Use " + lista(DIVISORES) + ".";
    }
    return null;
  }

  function faixa(n, limite) {
    if (n < 1 || n > limite) {
      return "A faixa " + n + " não existe nesta estação: a placa base conta " + limite +
        " faixas, numeradas de 1 a " + limite + ".";
    }
    return null;
  }

  function distancia(cm) {
    if (cm <= 0) return "A distância entre os laços precisa ser positiva (em centímetros).";
    if (cm < DISTANCIA_MIN || cm > DISTANCIA_MAX) {
      return cm + " cm não é uma distância plausível: os dois laços de uma faixa ficam entre " + DISTANCIA_MIN +
        " e " + DISTANCIA_MAX + " cm (0,5 a 15 m) um do outro.";
    }
    return null;
  }

  // Kilometre posts rise in one direction of the road and fall in the other.
  const SENTIDOS = [[0, "Não informado"], [1, "Crescente (km aumenta)"], [2, "Decrescente (km diminui)"]];

  function nomeSentido(codigo) {
    const s = SENTIDOS.find(function (p) { return p[0] === codigo; });
    return s ? s[1] : "Outro (" + codigo + ")";
  }

  // "faixa" is feminine: the server's "inserido"/"atualizado" agree with it here.
  function resultadoFaixa(n, status) {
    const palavra = status === "inserido" ? "inserida" : status === "atualizado" ? "atualizada" : (status || "gravada");
    return "Faixa " + n + ": " + palavra;
  }

  let pedidoFaixas = null;
  function faixasPlaca() {
    if (!pedidoFaixas) {
      pedidoFaixas = window.Estacao.buscarJSON("/api/estacao/fatos")
        .then(function (f) { return f && Number.isInteger(f.faixas_placa) && f.faixas_placa > 0 ? f.faixas_placa : FAIXAS_PADRAO; })
        .catch(function () { pedidoFaixas = null; return FAIXAS_PADRAO; });
    }
    return pedidoFaixas;
  }

  window.Estacao.regras = {
    janela: janela,
    faixa: faixa,
    distancia: distancia,
    SENTIDOS: SENTIDOS,
    nomeSentido: nomeSentido,
    resultadoFaixa: resultadoFaixa,
    faixasPlaca: faixasPlaca,
  };
})();
