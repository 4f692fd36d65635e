#pragma once
// Where screen tests write their screenshots: $CORVALE_CAPTURAS (CTest sets it to
// build/teste/capturas), or a folder in the temporary directory when run by hand.
#include <QDir>
#include <QString>

namespace apoio {

// The folder, created when missing.
inline QString pastaDeCapturas() {
  QString pasta = qEnvironmentVariable("CORVALE_CAPTURAS");
  if (pasta.isEmpty()) pasta = QDir::temp().filePath(QStringLiteral("capturas"));
  QDir().mkpath(pasta);
  return pasta;
}

// The file for the screenshot nome: <folder>/<nome>.png.
inline QString captura(const QString& nome) {
  return pastaDeCapturas() + u'/' + nome + QStringLiteral(".png");
}

} // namespace apoio
