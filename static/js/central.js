/* The system page's link to the central server: "Testar conexão" asks the
   uploader to post a status now and shows the central server's answer (HTTP
   status, time taken, error text); "Enviar pendências agora" asks it to send
   the pending events and samples now. The request goes through
   /api/central/pedido; the page reads it every second until the uploader has
   answered, and says so when nobody takes it (the uploader is not running). */
(function () {
  "use strict";

  const testar = document.getElementById("botao-testar-central");
  const enviar = document.getElementById("botao-enviar-pendentes");
  const saida = document.getElementById("central-resultado");
  if (!testar || !enviar || !saida) return;

  const ESPERA_ATENDIMENTO_MS = 40000;   // the uploader looks every 2 s
  const ESPERA_TESTE_MS = 60000;         // a post gives up after 15 s
  const ESPERA_ENVIO_MS = 15 * 60000;    // many items, each up to 15 s

  function esperar(ms) { return new Promise(function (r) { setTimeout(r, ms); }); }

  function linha(dl, termo, valor) {
    const dt = document.createElement("dt");
    dt.textContent = termo;
    const dd = document.createElement("dd");
    dd.textContent = valor;
    dl.append(dt, dd);
  }

  function mostrar(titulo, tipo, itens) {
    const p = document.createElement("p");
    p.className = "mensagem mensagem-" + tipo;
    p.textContent = titulo;
    const partes = [p];
    if (itens && itens.length) {
      const dl = document.createElement("dl");
      dl.className = "dados";
      itens.forEach(function (i) { linha(dl, i[0], i[1]); });
      partes.push(dl);
    }
    saida.replaceChildren.apply(saida, partes);
  }

  function ms(n) { return Number(n).toLocaleString("pt-BR") + " ms"; }

  function mostrarTeste(r) {
    const itens = [["Endereço", r.url || "—"],
      ["Resposta", r.status_http === null ? "nenhuma (sem resposta HTTP)" : "HTTP " + r.status_http],
      ["Tempo", ms(r.duracao_ms)]];
    if (r.erro) itens.push(["Erro", r.erro]);
    if (r.sucesso) mostrar("A central recebeu o estado da estação: conexão funcionando.", "ok", itens);
    else if (r.status_http === null) mostrar("A central não respondeu.", "erro", itens);
    else mostrar("A central respondeu com erro.", "erro", itens);
  }

  function parte(nome, p) {
    const antes = p.pendentes_antes === null ? "?" : p.pendentes_antes;
    const depois = p.pendentes_depois === null ? "?" : p.pendentes_depois;
    return [nome, "pendentes antes: " + antes + "; depois: " + depois + (p.erro ? "; erro: " + p.erro : "")];
  }

  function mostrarEnvio(r) {
    const itens = [parte("Ocorrências", r.eventos), parte("Amostras", r.amostras), ["Tempo", ms(r.duracao_ms)]];
    mostrar(r.sucesso ? "Envio concluído." : "O envio teve falhas; o que não foi aceito fica pendente para a próxima vez.",
      r.sucesso ? "ok" : "erro", itens);
  }

  async function pedir(acao, botao) {
    testar.disabled = true;
    enviar.disabled = true;
    mostrar(acao === "testar" ? "Testando a conexão com a central…" : "Enviando as pendências…", "info");
    const inicio = Date.now();
    const limite = acao === "testar" ? ESPERA_TESTE_MS : ESPERA_ENVIO_MS;
    try {
      const { id } = await Estacao.enviarJSON("/api/central/pedido", { acao: acao });
      for (;;) {
        await esperar(1000);
        const p = await Estacao.buscarJSON("/api/central/pedido?id=" + encodeURIComponent(id));
        if (p.estado === "concluido" && p.resultado) {
          if (acao === "testar") mostrarTeste(p.resultado); else mostrarEnvio(p.resultado);
          return;
        }
        const decorrido = Date.now() - inicio;
        // The request's own age counts too: an earlier click may have made it.
        const esperando = p.estado === "aguardando" &&
          (decorrido > ESPERA_ATENDIMENTO_MS || p.pedido_ha_segundos * 1000 > ESPERA_ATENDIMENTO_MS);
        if (p.estado === "expirado" || esperando) {
          mostrar("O programa de envio (uploader) não atendeu o pedido. Ele está rodando? Veja os registros abaixo.", "erro");
          return;
        }
        if (decorrido > limite) {
          mostrar("O pedido ainda está em andamento; o resultado aparece nos registros do programa de envio.", "info");
          return;
        }
      }
    } catch (e) {
      mostrar("O pedido não pôde ser feito. " + Estacao.textoErro(e), "erro");
    } finally {
      testar.disabled = false;
      enviar.disabled = false;
      botao.focus();
    }
  }

  testar.addEventListener("click", function () { pedir("testar", testar); });
  enviar.addEventListener("click", function () { pedir("enviar", enviar); });
})();
