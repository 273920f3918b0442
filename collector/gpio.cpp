#include "collector/gpio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace estacao {

namespace {
void escreverArquivo(const std::string& caminho, const std::string& texto) {
  int fd = ::open(caminho.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  // An LED that cannot be set changes nothing else the collector does: the
  // write is best effort, and a missing pin already showed at set-up.
  (void)!::write(fd, texto.data(), texto.size());
  ::close(fd);
}

std::string diretorioPino(const PinoGpio& pino) { return pino.raiz + "/gpio" + pino.numero; }
}  // namespace

void iniciarGPIO(const PinoGpio& pino) {
  struct stat st;
  if (::stat(diretorioPino(pino).c_str(), &st) != 0 && errno == ENOENT) {
    escreverArquivo(pino.raiz + "/export", pino.numero);
    std::this_thread::sleep_for(kEsperaExportacao);
  }
  escreverArquivo(diretorioPino(pino) + "/direction", "out");
  escreverArquivo(diretorioPino(pino) + "/value", "1");
}

void escreverGPIO(const PinoGpio& pino, const std::string& valor) {
  escreverArquivo(diretorioPino(pino) + "/value", valor);
}

PulsadorLed::PulsadorLed(PinoGpio pino, std::chrono::milliseconds duracao)
    : pino_(std::move(pino)), duracao_(duracao), tarefa_([this] { executar(); }) {}

PulsadorLed::~PulsadorLed() {
  {
    std::lock_guard t(trava_);
    parar_ = true;
  }
  sinal_.notify_all();
  tarefa_.join();
}

void PulsadorLed::pulsar() {
  {
    std::lock_guard t(trava_);
    pedido_ = true;
    fim_ = std::chrono::steady_clock::now() + duracao_;
  }
  sinal_.notify_one();
}

void PulsadorLed::executar() {
  std::unique_lock t(trava_);
  for (;;) {
    sinal_.wait(t, [&] { return pedido_ || parar_; });
    if (parar_) return;
    pedido_ = false;
    t.unlock();
    escreverGPIO(pino_, "0");
    t.lock();
    // Later requests move the end; "1" comes once the last one has run out.
    while (!parar_ && std::chrono::steady_clock::now() < fim_) sinal_.wait_until(t, fim_);
    pedido_ = false;
    t.unlock();
    escreverGPIO(pino_, "1");
    t.lock();
  }
}

}  // namespace estacao
