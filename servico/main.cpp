// corvale_servico --porta N --banco ARQUIVO [--demo]
// The project's local reference service, for development and end-to-end tests on one machine.
#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <memory>

#include "banco.h"
#include "cripto.h"
#include "servidor.h"

namespace {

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
  linha.addOptions({porta, banco, demo});
  linha.process(app);

  bool ok = false;
  const uint numero = linha.value(porta).toUInt(&ok);
  if (!ok || numero > 65535)
    return falhar(QStringLiteral("--porta precisa ser um número de 0 a 65535"));
  if (linha.value(banco).isEmpty())
    return falhar(QStringLiteral("informe o arquivo do banco com --banco"));
  if (!servico::cripto::iniciar()) return falhar(QStringLiteral("libsodium não iniciou"));

  std::unique_ptr<servico::Banco> b;
  try {
    b = std::make_unique<servico::Banco>(linha.value(banco));
  } catch (const std::exception& e) {
    return falhar(QString::fromUtf8(e.what()));
  }
  servico::Servidor servidor(*b);
  const quint16 escutando = servidor.escutar(static_cast<quint16>(numero));
  if (!escutando)
    return falhar(QStringLiteral("não foi possível escutar em 127.0.0.1:") +
                  QString::number(numero));
  try {
    if (linha.isSet(demo)) servidor.semearDemo();
  } catch (const std::exception& e) {
    return falhar(QStringLiteral("não foi possível criar os dados de demonstração: ") +
                  QString::fromUtf8(e.what()));
  }
  const int pausa = qEnvironmentVariableIntValue("CORVALE_SERVICO_PAUSA_ESCRITA_MS");
  if (pausa > 0) b->pausarAntesDeConfirmar(pausa);

  std::printf("pronto na porta %u\n", static_cast<unsigned>(escutando));
  std::fflush(stdout);
  return app.exec();
}
