// corvale_sala --porta N
// A stand-in LiveKit media server for development and tests on one machine (never production):
// the signal protocol over WebSocket and a GStreamer WebRTC endpoint per peer connection that
// hands each participant's audio and video on to the others without decoding. The API key and
// secret of its access tokens come from CORVALE_MIDIA_CHAVE and CORVALE_MIDIA_SEGREDO.
#include <QCommandLineParser>
#include <QCoreApplication>

#include <gst/gst.h>

#include <cstdio>

#include "entrada.h"
#include "http/sinais.h"
#include "servidor_sala.h"

namespace {

int falhar(const QString& mensagem) {
  std::fprintf(stderr, "corvale_sala: %s\n", mensagem.toUtf8().constData());
  return 2;
}

} // namespace

int main(int argc, char** argv) {
  gst_init(&argc, &argv);
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("corvale_sala"));
  QCoreApplication::setApplicationVersion(QStringLiteral("0.1"));

  QCommandLineParser linha;
  linha.setApplicationDescription(QStringLiteral(
      "Servidor de mídia substituto do Corvale Enterprise (só para desenvolvimento e testes). "
      "A chave e o segredo dos tokens vêm de CORVALE_MIDIA_CHAVE e CORVALE_MIDIA_SEGREDO."));
  linha.addHelpOption();
  const QCommandLineOption porta(QStringLiteral("porta"),
                                 QStringLiteral("Porta em 127.0.0.1 (0 escolhe uma livre)."),
                                 QStringLiteral("N"), QStringLiteral("0"));
  linha.addOption(porta);
  linha.process(app);

  bool ok = false;
  const uint numero = linha.value(porta).toUInt(&ok);
  if (!ok || numero > 65535)
    return falhar(QStringLiteral("--porta precisa ser um número de 0 a 65535"));
  const auto chaves = sala::ChavesMidia::doAmbiente();
  if (!chaves) return falhar(QStringLiteral("defina CORVALE_MIDIA_CHAVE e CORVALE_MIDIA_SEGREDO"));
  if (!gst_element_factory_find("webrtcbin"))
    return falhar(QStringLiteral("o GStreamer não tem o webrtcbin (gstreamer1.0-plugins-bad)"));

  const auto segredoDe = [c = *chaves](const QString& chave) -> std::optional<QByteArray> {
    if (chave == c.chave) return c.segredo;
    return std::nullopt;
  };
  sala::ServidorSala servidor(*chaves);
  sala::Entrada entrada(segredoDe);
  QObject::connect(&entrada, &sala::Entrada::conectado, &servidor, &sala::ServidorSala::aceitar);
  if (!entrada.ouvir(quint16(numero)))
    return falhar(QStringLiteral("não foi possível ouvir na porta %1").arg(numero));
  http::sairComSinais(app);
  std::printf("pronto na porta %u\n", unsigned(entrada.porta()));
  std::fflush(stdout);
  return app.exec();
}
