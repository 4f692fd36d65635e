/*
 * Turns typed text into values the handlers can use, or stops the request through recusar at the
 * first rule it breaks. The checks rely on recusar not returning, since each goes straight on to
 * the next rule with no else. Only the presence check answers yes or no and leaves the refusal to
 * its caller.
 */
#include "validacao.h"

#include "http/http.h"

namespace servico::validacao {

namespace {

// Counts code points, not UTF-16 units: an emoji outside the basic plane takes two QChars but
// counts as one.
qsizetype caracteres(const QString& texto) {
  return texto.toUcs4().size();
}

bool temControle(const QString& texto) {
  // U+2028 and U+2029 are tested by name because Unicode files them as separators, not controls.
  for (const QChar c : texto)
    if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
        c == QChar::ParagraphSeparator)
      return true;
  return false;
}

// Invisible format characters (bidirectional overrides and isolates, zero-width spaces, tags)
// make a name read as something else; only the joiners emoji sequences need are kept
// (variation selectors are marks, not format characters, and pass anyway).
bool temFormato(const QString& texto) {
  for (const char32_t c : texto.toUcs4()) {
    // Both joiners are Other_Format themselves, so this skip has to come before the category test.
    if (c == 0x200C || c == 0x200D) continue;
    if (QChar::category(c) == QChar::Other_Format) return true;
  }
  return false;
}

} // namespace

QString email(const QString& texto) {
  const QString e = texto.trimmed().toLower();
  if (e.isEmpty())
    recusar(400, QStringLiteral("missing_field"), QStringLiteral("Informe seu e-mail."));
  const qsizetype arroba = e.indexOf(QLatin1Char('@'));
  const QString dominio = e.mid(arroba + 1);
  bool ok = e.size() <= 254 && arroba > 0 && e.count(QLatin1Char('@')) == 1 &&
            dominio.contains(QLatin1Char('.')) && !dominio.startsWith(QLatin1Char('.')) &&
            !dominio.endsWith(QLatin1Char('.')) && !dominio.contains(QLatin1String(".."));
  for (const QChar c : e)
    if (c.isSpace() || c.category() == QChar::Other_Control || c == QLatin1Char('<') ||
        c == QLatin1Char('>') || c == QLatin1Char('"') || c == QLatin1Char(','))
      ok = false;
  if (!ok)
    recusar(400, QStringLiteral("invalid_email"),
            QStringLiteral("Informe um e-mail válido, como nome@empresa.com.br."));
  return e;
}

QString nome(const QString& texto, const QString& faltando) {
  // Trimming first forgives a line break at the end, while one inside the name is still refused.
  const QString n = texto.trimmed();
  if (n.isEmpty()) recusar(400, QStringLiteral("missing_field"), faltando);
  if (caracteres(n) > 80)
    recusar(400, QStringLiteral("invalid_name"),
            QStringLiteral("O nome pode ter no máximo 80 caracteres."));
  if (temControle(n))
    recusar(400, QStringLiteral("invalid_name"),
            QStringLiteral("O nome não pode ter quebras de linha nem caracteres de controle."));
  if (temFormato(n))
    recusar(400, QStringLiteral("invalid_name"),
            QStringLiteral("O nome não pode ter caracteres invisíveis de formatação."));
  return n;
}

// Nothing is trimmed, so spaces count; 8 and 256 characters both pass, 257 does not.
void senha(const QString& texto) {
  if (texto.isEmpty())
    recusar(400, QStringLiteral("missing_field"), QStringLiteral("Informe a senha."));
  if (caracteres(texto) < 8)
    recusar(400, QStringLiteral("weak_password"),
            QStringLiteral("A senha precisa ter pelo menos 8 caracteres."));
  if (caracteres(texto) > 256)
    recusar(400, QStringLiteral("invalid_password"),
            QStringLiteral("A senha pode ter no máximo 256 caracteres."));
}

bool presenca(const QString& texto) {
  return texto == QLatin1String("online") || texto == QLatin1String("away") ||
         texto == QLatin1String("busy") || texto == QLatin1String("invisible");
}

} // namespace servico::validacao
