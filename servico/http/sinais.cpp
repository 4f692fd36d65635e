#include "http/sinais.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>

#include <sys/socket.h>
#include <unistd.h>

namespace http {

namespace {

// Written by the handler, read by the event loop: the one thing a handler may safely do.
int sinais[2] = {-1, -1};

void aoSinal(int) {
  const char c = 1;
  [[maybe_unused]] const ssize_t n = ::write(sinais[0], &c, 1);
}

} // namespace

void sairComSinais(QCoreApplication& app) {
  if (sinais[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM, 0, sinais) != 0) return;
  auto* aviso = new QSocketNotifier(sinais[1], QSocketNotifier::Read, &app);
  QObject::connect(aviso, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
  struct sigaction acao {};
  acao.sa_handler = aoSinal;
  sigemptyset(&acao.sa_mask);
  acao.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &acao, nullptr);
  ::sigaction(SIGINT, &acao, nullptr);
}

} // namespace http
