#include "plataforma/instancia.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QStandardPaths>

namespace plataforma {

namespace {

constexpr int kEspera = 1000;         // ms for the running instance to take the arguments
constexpr qint64 kLimite = 64 * 1024; // arguments are short; anything longer is not ours

} // namespace

QString InstanciaUnica::nomePara(const QString& pasta) {
  const QByteArray resumo =
      QCryptographicHash::hash(QDir::cleanPath(QDir(pasta).absolutePath()).toUtf8(),
                               QCryptographicHash::Sha256)
          .toHex()
          .left(24);
  const QString nome = QStringLiteral("corvale-") + QString::fromLatin1(resumo);
#ifdef Q_OS_WIN
  // Pipe names are per machine: the user's name keeps two people's instances apart.
  return nome + QLatin1Char('-') + qEnvironmentVariable("USERNAME");
#else
  // In the user's own runtime folder (mode 0700), where nobody else can squat the name.
  const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  return QDir(runtime.isEmpty() ? QDir::tempPath() : runtime)
      .filePath(nome + QStringLiteral(".sock"));
#endif
}

InstanciaUnica::InstanciaUnica(QString nome) : nome_(std::move(nome)) {
  servidor_.setSocketOptions(QLocalServer::UserAccessOption);
  connect(&servidor_, &QLocalServer::newConnection, this, &InstanciaUnica::conexao);
}

std::unique_ptr<InstanciaUnica> InstanciaUnica::tentar(const QString& pasta,
                                                       const QStringList& argumentos) {
  const QString nome = nomePara(pasta);
  {
    QLocalSocket outro;
    outro.connectToServer(nome);
    if (outro.waitForConnected(kEspera)) {
      const QByteArray dados =
          QJsonDocument(QJsonArray::fromStringList(argumentos)).toJson(QJsonDocument::Compact) +
          '\n';
      outro.write(dados);
      outro.waitForBytesWritten(kEspera);
      outro.disconnectFromServer();
      return nullptr;
    }
  }
  std::unique_ptr<InstanciaUnica> eu(new InstanciaUnica(nome));
  // A channel left by a program that crashed answers nobody: take its place.
  QLocalServer::removeServer(nome);
  eu->servidor_.listen(nome);
  return eu;
}

void InstanciaUnica::conexao() {
  while (QLocalSocket* s = servidor_.nextPendingConnection()) {
    s->setParent(this);
    connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
    connect(s, &QLocalSocket::readyRead, this, [this, s] {
      if (s->bytesAvailable() > kLimite) {
        s->abort();
        return;
      }
      if (!s->canReadLine()) return;
      const QJsonDocument doc = QJsonDocument::fromJson(s->readLine(kLimite));
      s->disconnectFromServer();
      if (!doc.isArray()) return;
      QStringList argumentos;
      for (const QJsonValue& v : doc.array())
        if (v.isString()) argumentos << v.toString();
      Q_EMIT chamada(argumentos);
    });
  }
}

} // namespace plataforma
