// corvale_servico --porta N --banco ARQUIVO [--demo [--demo-historico N]]
// The project's local reference service, for development and end-to-end tests on one machine.
#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <memory>

#include <sys/resource.h>

#include "banco.h"
#include "cripto.h"
#include "http/sinais.h"
#include "servidor.h"

namespace {

// Connection limits; the time limits can be shortened from the environment so that tests need
// not wait for them.
servico::Limites limites() {
  servico::Limites l;
  const auto ler = [](const char* nome, int& valor) {
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(nome, &ok);
    // Unset, unreadable, zero or negative values leave the default in place.
    if (ok && v > 0) valor = v;
  };
  ler("CORVALE_SERVICO_PRAZO_CABECALHO_MS", l.prazoCabecalhoMs);
  ler("CORVALE_SERVICO_OCIOSO_MS", l.ociosoMs);
  ler("CORVALE_SERVICO_CONEXOES_POR_ENDERECO", l.conexoesPorEndereco);
  // Every connection is a file: take what the system allows, and refuse connections well
  // before running out, since a full descriptor table stops accepting altogether.
  rlimit r{};
  if (::getrlimit(RLIMIT_NOFILE, &r) == 0) {
    if (r.rlim_cur < r.rlim_max) {
      // The soft limit can be raised up to the hard one without privileges; it is read again
      // afterwards because the raise may fail.
      r.rlim_cur = r.rlim_max;
      ::setrlimit(RLIMIT_NOFILE, &r);
      ::getrlimit(RLIMIT_NOFILE, &r);
    }
    // Capped at 1048576 before the cast, since an unlimited value does not fit the arithmetic that
    // follows.
    const auto arquivos = static_cast<long long>(qMin<rlim_t>(r.rlim_cur, 1 << 20));
    // 64 descriptors are held back for files other than connections: a limit of 1024 gives 960.
    // The floor is 16, so a limit of 70 gives 16 and not 6.
    l.conexoesTotais = static_cast<int>(qMax(16LL, arquivos - 64));
  }
  return l;
}

int falhar(const QString& mensagem) {
  std::fprintf(stderr, "corvale_servico: %s\n", mensagem.toUtf8().constData());
  return 2;
}

} // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("corvale_servico"));
  QCoreApplication::setApplicationVersion(QStringLiteral("0.1"));

  QCommandLineParser linha;
  linha.setApplicationDescription(QStringLiteral(
      "Serviço local de referência do Corvale Enterprise (só para desenvolvimento)."));
  linha.addHelpOption();
  const QCommandLineOption porta(QStringLiteral("porta"),
                                 QStringLiteral("Porta em 127.0.0.1 (0 escolhe uma livre)."),
                                 QStringLiteral("N"), QStringLiteral("0"));
  const QCommandLineOption banco(QStringLiteral("banco"),
                                 QStringLiteral("Arquivo SQLite (criado quando não existe)."),
                                 QStringLiteral("ARQUIVO"));
  const QCommandLineOption demo(QStringLiteral("demo"),
                                QStringLiteral("Cria a empresa e as pessoas de demonstração."));
  const QCommandLineOption historico(
      QStringLiteral("demo-historico"),
      QStringLiteral("Com --demo: um canal \"historico\" com N mensagens."), QStringLiteral("N"));
  linha.addOptions({porta, banco, demo, historico});
  // process ends the program by itself on --help or an unknown option.
  linha.process(app);

  bool ok = false;
  const uint numero = linha.value(porta).toUInt(&ok);
  // toUInt fails on text, a negative number or an empty value; the range check keeps the later
  // cast to quint16 from wrapping, as 65536 would become 0.
  if (!ok || numero > 65535)
    return falhar(QStringLiteral("--porta precisa ser um número de 0 a 65535"));
  if (linha.value(banco).isEmpty())
    return falhar(QStringLiteral("informe o arquivo do banco com --banco"));
  // libsodium has to be initialised before its other functions are used, so this precedes the
  // database and the server.
  if (!servico::cripto::iniciar()) return falhar(QStringLiteral("libsodium não iniciou"));

  // Declared before servidor, which is given *b, so that the database is destroyed after it.
  std::unique_ptr<servico::Banco> b;
  try {
    b = std::make_unique<servico::Banco>(linha.value(banco));
  } catch (const std::exception& e) {
    return falhar(QString::fromUtf8(e.what()));
  }
  servico::Servidor servidor(*b, limites());
  // With port 0 the system picks one, so the port really in use is what comes back; 0 here means
  // failure.
  const quint16 escutando = servidor.escutar(static_cast<quint16>(numero));
  if (!escutando)
    return falhar(QStringLiteral("não foi possível escutar em 127.0.0.1:") +
                  QString::number(numero));
  try {
    if (linha.isSet(demo)) servidor.semearDemo();
    // --demo-historico without --demo is ignored, not refused.
    if (linha.isSet(demo) && linha.isSet(historico)) {
      const int n = linha.value(historico).toInt(&ok);
      if (!ok || n < 0) return falhar(QStringLiteral("--demo-historico precisa ser um número"));
      servidor.semearHistorico(n);
    }
  } catch (const std::exception& e) {
    return falhar(QStringLiteral("não foi possível criar os dados de demonstração: ") +
                  QString::fromUtf8(e.what()));
  }
  // Set after the seeding, so the demonstration data is written without the pause.
  const int pausa = qEnvironmentVariableIntValue("CORVALE_SERVICO_PAUSA_ESCRITA_MS");
  if (pausa > 0) b->pausarAntesDeConfirmar(pausa);

  http::sairComSinais(app);
  std::printf("pronto na porta %u\n", static_cast<unsigned>(escutando));
  // stdout is buffered when it is a pipe; without the flush a program waiting for this line would
  // not see it while the event loop runs.
  std::fflush(stdout);
  return app.exec();
}
