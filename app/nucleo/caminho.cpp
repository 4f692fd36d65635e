/*
 * Builds request paths by joining literal words and encoded data segments, each preceded by a
 * slash.
 */
#include "nucleo/caminho.h"

#include <QUrl>

#include "api.h"

namespace nucleo {

QString segmento(const QString& dado) {
  if (dado.isEmpty() || dado == QLatin1String(".") || dado == QLatin1String(".."))
    throw ErroApi(QStringLiteral("Não foi possível concluir."), 400, QStringLiteral("bad_id"));
  // Slashes are encoded too: "a/b" becomes "a%2Fb" and stays one segment.
  return QString::fromLatin1(QUrl::toPercentEncoding(dado));
}

QString caminho(std::initializer_list<QStringView> fixos, std::initializer_list<QString> dados,
                std::initializer_list<QStringView> depois) {
  QString c;
  // Fixed words go in unencoded, so they must already be valid path text.
  for (QStringView f : fixos) c += QLatin1Char('/') + f;
  for (const QString& d : dados) c += QLatin1Char('/') + segmento(d);
  for (QStringView f : depois) c += QLatin1Char('/') + f;
  return c;
}

} // namespace nucleo
