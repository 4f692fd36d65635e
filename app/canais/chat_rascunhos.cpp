/*
 * Keeps unsent texts in memory by conversation and stores them as one JSON file per person and
 * company. The constructor loads that file; definir and manter change textos_, set sujo_ and start
 * a 400 ms timer whose signal runs gravar. The destructor writes a change the timer hasn't reached
 * yet.
 */
#include "canais/chat_rascunhos.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include "nucleo/relogio.h"

using namespace std::chrono_literals;

namespace canais {

namespace {

// Names from the service never become path parts: the folder and file are hashes of them.
QString resumo(const QString& texto) {
  return QString::fromLatin1(
      QCryptographicHash::hash(texto.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
}

QString pastaDaPessoa(const QString& pasta, const QString& usuario) {
  // The "u:" here and the "e:" in arquivo keep a person and a company with the same text from
  // getting the same hash.
  return pasta + QStringLiteral("/rascunhos/") + resumo(QStringLiteral("u:") + usuario);
}

} // namespace

QString Rascunhos::arquivo(const QString& pasta, const QString& usuario, const QString& empresa) {
  return pastaDaPessoa(pasta, usuario) + u'/' + resumo(QStringLiteral("e:") + empresa) +
         QStringLiteral(".json");
}

Rascunhos::Rascunhos(QString pasta, QString usuario, QString empresa, nucleo::Relogio& relogio,
                     QObject* pai)
    : QObject(pai), arquivo_(arquivo(pasta, usuario, empresa)), espera_(relogio.temporizador()) {
  connect(espera_.get(), &nucleo::Temporizador::disparou, this, &Rascunhos::gravar);
  QFile f(arquivo_);
  if (f.open(QIODevice::ReadOnly)) {
    // Content that isn't a JSON object reads as an empty one, so the person starts without drafts.
    const QJsonObject o = QJsonDocument::fromJson(f.read(4 * 1024 * 1024)).object();
    for (auto it = o.begin(); it != o.end(); ++it)
      if (it.value().isString() && !it.value().toString().trimmed().isEmpty())
        textos_.insert(it.key(), it.value().toString().left(4000));
  }
}

Rascunhos::~Rascunhos() {
  if (sujo_) gravar();
}

void Rascunhos::definir(const QString& conversa, const QString& texto) {
  const bool vazio = texto.trimmed().isEmpty();
  // Returns when nothing would change, which avoids a needless write.
  if (vazio ? !textos_.contains(conversa) : textos_.value(conversa) == texto) return;
  if (vazio)
    textos_.remove(conversa);
  else
    textos_.insert(conversa, texto);
  sujo_ = true;
  espera_->iniciar(400ms);
}

void Rascunhos::manter(const QSet<QString>& conversas) {
  bool mudou = false;
  for (auto it = textos_.begin(); it != textos_.end();) {
    if (conversas.contains(it.key())) {
      ++it;
    } else {
      it = textos_.erase(it);
      mudou = true;
    }
  }
  if (!mudou) return;
  sujo_ = true;
  espera_->iniciar(400ms);
}

void Rascunhos::gravar() {
  espera_->parar();
  sujo_ = false;
  if (textos_.isEmpty()) {
    // With no drafts left the file goes away instead of staying as an empty object.
    QFile::remove(arquivo_);
    return;
  }
  QJsonObject o;
  for (auto it = textos_.cbegin(); it != textos_.cend(); ++it) o.insert(it.key(), it.value());
  QDir().mkpath(QFileInfo(arquivo_).absolutePath());
  // QSaveFile replaces the old file at commit, so a failed write leaves the previous drafts in
  // place.
  QSaveFile f(arquivo_);
  if (!f.open(QIODevice::WriteOnly)) return; // a draft that cannot be kept stays in memory
  f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  f.write(QJsonDocument(o).toJson(QJsonDocument::Compact));
  f.commit();
}

void Rascunhos::apagar(const QString& pasta, const QString& usuario) {
  // Call it once that person's Rascunhos has nothing waiting: a pending gravar would create the
  // folder again.
  QDir(pastaDaPessoa(pasta, usuario)).removeRecursively();
}

} // namespace canais
