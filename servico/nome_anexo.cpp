/*
 * Turns what a client says about an uploaded file into a name and type to store. daDisposicao
 * splits the header into parameters and picks the name, seguro reduces a name to a clean base
 * name, and tipo falls back on that name's extension when the declared type is of no use. The
 * functions keep no state between calls and answer malformed input with a fallback value rather
 * than an error.
 */
#include "nome_anexo.h"

#include <QMimeDatabase>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>

namespace servico::nomeAnexo {

namespace {

constexpr qsizetype kMaximo = 255;

// The parameters of a header value, quoted-strings unescaped; names lower-cased.
QList<QPair<QByteArray, QByteArray>> parametros(const QByteArray& v) {
  // Pairs keep the header's order and its duplicates, so the caller decides which one counts.
  QList<QPair<QByteArray, QByteArray>> saida;
  qsizetype i = v.indexOf(';');
  while (i >= 0 && i < v.size()) {
    ++i; // past ';'
    while (i < v.size() && (v[i] == ' ' || v[i] == '\t')) ++i;
    const qsizetype igual = v.indexOf('=', i);
    const qsizetype pv = v.indexOf(';', i);
    // A piece without its own "=" is skipped: in "form-data; x; name=a" the "=" found from "x"
    // lies beyond the next ";". When no ";" follows, i becomes -1 and the loop ends.
    if (igual < 0 || (pv >= 0 && pv < igual)) {
      i = pv;
      continue;
    }
    const QByteArray nome = v.mid(i, igual - i).trimmed().toLower();
    i = igual + 1;
    while (i < v.size() && (v[i] == ' ' || v[i] == '\t')) ++i;
    QByteArray valor;
    if (i < v.size() && v[i] == '"') {
      ++i;
      while (i < v.size() && v[i] != '"') {
        // A backslash makes the next byte literal, so \" does not close the string. A ";" inside
        // the quotes is also kept as part of the value.
        if (v[i] == '\\' && i + 1 < v.size()) ++i;
        valor += v[i];
        ++i;
      }
      i = v.indexOf(';', i);
    } else {
      const qsizetype fim = v.indexOf(';', i);
      valor = v.mid(i, fim < 0 ? -1 : fim - i).trimmed();
      i = fim;
    }
    saida.append({nome, valor});
  }
  return saida;
}

// Splits charset'language'bytes at the first two apostrophes and ignores the language:
// UTF-8''caf%C3%A9.txt gives "café.txt". An empty result lets the caller fall back on the plain
// parameter.
std::optional<QString> estendido(const QByteArray& valor) {
  const qsizetype a = valor.indexOf('\'');
  const qsizetype b = a < 0 ? -1 : valor.indexOf('\'', a + 1);
  if (b < 0) return std::nullopt;
  const QByteArray charset = valor.left(a).toLower();
  const QByteArray bytes = QByteArray::fromPercentEncoding(valor.mid(b + 1));
  if (charset == "utf-8") {
    // Stateless makes a sequence cut off at the end count as an error instead of waiting for more
    // input.
    QStringDecoder d(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString s = d.decode(bytes);
    if (d.hasError()) return std::nullopt;
    return s;
  }
  if (charset == "iso-8859-1") return QString::fromLatin1(bytes);
  return std::nullopt;
}

bool invisivel(char32_t c) {
  const QChar::Category k = QChar::category(c);
  return k == QChar::Other_Control || k == QChar::Other_Format || k == QChar::Separator_Line ||
         k == QChar::Separator_Paragraph || k == QChar::Other_Surrogate ||
         k == QChar::Other_NotAssigned || k == QChar::Other_PrivateUse;
}

// Cuts by code point, so a surrogate pair is never split. A 300-character name ending in ".pdf"
// keeps its first 251 characters plus those 4, giving 255.
QString cortar(const QString& nome) {
  const QList<uint> cps = nome.toUcs4();
  if (cps.size() <= kMaximo) return nome;
  const qsizetype ponto = nome.lastIndexOf(QLatin1Char('.'));
  QList<uint> ext;
  // A dot in first place does not start an extension, and one longer than 16 characters, dot
  // included, is cut like ordinary text.
  if (ponto > 0) {
    const QList<uint> e = nome.mid(ponto).toUcs4();
    if (e.size() <= 16) ext = e;
  }
  QList<uint> saida = cps.mid(0, kMaximo - ext.size());
  saida.append(ext);
  return QString::fromUcs4(reinterpret_cast<const char32_t*>(saida.constData()), saida.size());
}

} // namespace

QString daDisposicao(const QByteArray& disposicao) {
  std::optional<QString> simples;
  for (const auto& [nome, valor] : parametros(disposicao)) {
    if (nome == "filename*") {
      // A readable extended name wins at once wherever it stands; an unreadable one leaves the
      // plain name in play.
      if (auto s = estendido(valor)) return *s;
    } else if (nome == "filename" && !simples) {
      simples = QString::fromUtf8(valor);
    }
  }
  return simples.value_or(QString());
}

QString seguro(const QString& entrada) {
  // Without a separator both searches give -1 and the whole text is kept. "C:\docs\a.txt" gives
  // "a.txt" on a system of either kind.
  const qsizetype corte =
      std::max(entrada.lastIndexOf(QLatin1Char('/')), entrada.lastIndexOf(QLatin1Char('\\')));
  const QString base = entrada.mid(corte + 1);
  QString limpo;
  limpo.reserve(base.size());
  const QList<uint> cps = base.toUcs4();
  for (const uint c : cps) {
    if (invisivel(char32_t(c))) continue;
    const char32_t u[1] = {char32_t(c)};
    limpo += QString::fromUcs4(u, 1);
  }
  // Trimming follows the removal of invisible characters, which may have been hiding spaces at the
  // ends.
  limpo = cortar(limpo.trimmed());
  if (limpo.isEmpty() || limpo == QLatin1String(".") || limpo == QLatin1String(".."))
    return QStringLiteral("arquivo");
  return limpo;
}

QString tipo(const QString& enviado, const QString& nome) {
  static const QRegularExpression bem(
      QStringLiteral("^[a-z0-9][a-z0-9!#$&^_.+-]{0,63}/[a-z0-9][a-z0-9!#$&^_.+-]{0,63}$"));
  // Parameters are dropped and case is folded before the check, so "Text/Plain; charset=utf-8" is
  // stored as "text/plain".
  const QString t = enviado.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
  if (t != QLatin1String("application/octet-stream") && bem.match(t).hasMatch()) return t;
  // MatchExtension looks at the name alone; the file's content is not read.
  const QMimeType m = QMimeDatabase().mimeTypeForFile(nome, QMimeDatabase::MatchExtension);
  return m.isValid() ? m.name() : QStringLiteral("application/octet-stream");
}

} // namespace servico::nomeAnexo
