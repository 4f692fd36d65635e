#include "tema.h"

#include <QRegularExpression>

// Placeholder until the generated colour scheme lands: the appearance's own colours only.
namespace tema {

namespace {
QColor c(QRgb v) {
  return QColor::fromRgba(v);
}
} // namespace

const std::array<Aparencia, 5>& aparencias() {
  static const std::array<Aparencia, 5> todas = {{
      {QStringLiteral("papel"), QStringLiteral("Papel"), QStringLiteral("Claro, preto no branco."),
       Brilho::claro, c(0xFFF6F6F3), c(0xFF111111), c(0xFF111111), c(0xFFFFFFFF), c(0xFFE4E4DF),
       true},
      {QStringLiteral("grafite"), QStringLiteral("Grafite"), QStringLiteral("Escuro e sóbrio."),
       Brilho::escuro, c(0xFF0C0C0C), c(0xFFF6F6F3), c(0xFFFFFFFF), c(0xFF111111), c(0xFF2A2A2A),
       true},
      {QStringLiteral("meia-noite"), QStringLiteral("Meia-noite"),
       QStringLiteral("Azul profundo com lavanda."), Brilho::escuro, c(0xFF0E1120), c(0xFFE8E9F3),
       c(0xFFA99CF0), c(0xFF15112B), c(0xFF242942), false},
      {QStringLiteral("oceano"), QStringLiteral("Oceano"),
       QStringLiteral("Petróleo escuro com turquesa."), Brilho::escuro, c(0xFF0A191C),
       c(0xFFE2F1EF), c(0xFF4FD1C5), c(0xFF062320), c(0xFF1C3236), false},
      {QStringLiteral("areia"), QStringLiteral("Areia"),
       QStringLiteral("Claro e quente, com terracota."), Brilho::claro, c(0xFFF4EEE4),
       c(0xFF2B2118), c(0xFFB4532A), c(0xFFFFFFFF), c(0xFFE3D8C7), false},
  }};
  return todas;
}

const Aparencia& aparencia(const QString& id) {
  for (const auto& a : aparencias())
    if (a.id == id) return a;
  return aparencias()[0];
}

Lume Lume::para(const Esquema& s, std::optional<QColor> destaque) {
  Lume l;
  l.painel = s.surface;
  l.campo = s.surface;
  l.borda = s.outlineVariant;
  l.destaque = destaque.value_or(s.primary);
  l.sobreDestaque = s.onPrimary;
  return l;
}

Lume Lume::lerp(const Lume* outra, double t) const {
  Q_UNUSED(t);
  return outra ? *outra : *this;
}

Tema temaDe(const Aparencia& a, std::optional<QColor> acento) {
  Tema t;
  t.esquema.brilho = a.brilho;
  t.esquema.surface = a.fundo;
  t.esquema.onSurface = a.corTexto;
  t.esquema.primary = acento.value_or(a.cor);
  t.esquema.onPrimary = a.sobreCor;
  t.esquema.outlineVariant = a.linha;
  t.lume = Lume::para(t.esquema, acento);
  return t;
}

std::optional<QColor> corHex(const QJsonValue& valor) {
  static const QRegularExpression re(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
  const QString s = valor.isString() ? valor.toString() : QString();
  if (!re.match(s).hasMatch()) return std::nullopt;
  return QColor::fromRgba(0xFF000000u | s.mid(1).toUInt(nullptr, 16));
}

QColor legivel(const QColor& cor, const QColor& fundo) {
  Q_UNUSED(fundo);
  return cor;
}

double luminancia(const QColor& cor) {
  Q_UNUSED(cor);
  return 0;
}

} // namespace tema
