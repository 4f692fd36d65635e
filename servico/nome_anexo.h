#pragma once
// The name and type an uploaded file is stored with, from its part's head. Total over any input:
// whatever a client sends, the result is a plain base name fit to show.
#include <QByteArray>
#include <QString>

namespace servico::nomeAnexo {

// The file name of a Content-Disposition value: filename* (RFC 5987, UTF-8 or ISO-8859-1) when
// present and readable, else the filename parameter (quoted-string with its escapes, UTF-8).
QString daDisposicao(const QByteArray& disposicao);
// A base name safe to show: the part after the last "/" or "\", without controls, bidirectional
// marks and other invisible format characters, trimmed, at most 255 characters (the extension
// kept when cut); "arquivo" when nothing is left or it is "." or "..".
QString seguro(const QString& nome);
// The content type to store: the part's own when it is a well-formed type other than
// application/octet-stream, else the one the name's extension implies.
QString tipo(const QString& enviado, const QString& nome);

} // namespace servico::nomeAnexo
