#pragma once
// Answers of the service that several tests build alike, and a port nobody listens on.
#include <QJsonArray>
#include <QJsonObject>
#include <QTcpServer>

#include "apoio/servidor_teste.h"

namespace apoio {

// A person as the service describes them.
inline QJsonObject usuario(const QString& id, const QString& nome) {
  return {{QStringLiteral("id"), id}, {QStringLiteral("name"), nome}};
}

// A company as /api/me lists it.
inline QJsonObject empresa(const QString& id, const QString& nome,
                           const QString& papel = QStringLiteral("member"),
                           bool compartilhada = false) {
  return {{QStringLiteral("id"), id},
          {QStringLiteral("name"), nome},
          {QStringLiteral("role"), papel},
          {QStringLiteral("shared"), compartilhada}};
}

// The answer of GET /api/me.
inline Resposta me(const QJsonObject& quem, const QJsonArray& empresas) {
  return Resposta::json(200, QJsonObject{{QStringLiteral("user"), quem},
                                         {QStringLiteral("organizations"), empresas}});
}

// A loopback port that was free a moment ago: connecting to it is refused.
inline quint16 portaFechada() {
  QTcpServer s;
  s.listen(QHostAddress::LocalHost, 0);
  return s.serverPort();
}

} // namespace apoio
