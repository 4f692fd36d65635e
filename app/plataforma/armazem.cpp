/*
 * Keeps typed preferences over two backings, QSettings and an in-memory hash. Reads in both fetch
 * a raw QVariant and pass it through the same three converters, so a missing key or an unsuitable
 * value gives nullopt either way. Writes to QSettings count as done once sync has run and the
 * status shows no error; the in-memory ones can be told to fail instead.
 */
#include "plataforma/armazem.h"

#include <QSettings>

namespace plataforma {

namespace {

// QSettings' ini files keep every value as text, the registry keeps types: accept both.
std::optional<QString> comoTexto(const QVariant& v) {
  if (!v.isValid() || v.typeId() != QMetaType::QString) return std::nullopt;
  return v.toString();
}

// Text is parsed too, since an ini file gives back 0.5 as "0.5". Booleans are refused first
// because QVariant would turn true into 1.
std::optional<double> comoReal(const QVariant& v) {
  if (!v.isValid() || v.typeId() == QMetaType::Bool) return std::nullopt;
  bool ok = false;
  const double d = v.toDouble(&ok);
  // Text such as "nan" or "inf" parses with ok set, so this test is what keeps it from callers.
  if (!ok || !std::isfinite(d)) return std::nullopt;
  return d;
}

// Takes a real boolean or exactly "true" or "false"; "True", "1" and the number 1 all give
// nullopt.
std::optional<bool> comoBooleano(const QVariant& v) {
  if (!v.isValid()) return std::nullopt;
  if (v.typeId() == QMetaType::Bool) return v.toBool();
  if (v.typeId() == QMetaType::QString) {
    const QString s = v.toString();
    if (s == QLatin1String("true")) return true;
    if (s == QLatin1String("false")) return false;
  }
  return std::nullopt;
}

} // namespace

// These two names decide where the store lives: changing either leaves the values already saved
// unread.
ArmazemSistema::ArmazemSistema()
    : settings_(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                            QStringLiteral("Corvale"),
                                            QStringLiteral("Corvale Enterprise"))) {}

ArmazemSistema::ArmazemSistema(const QString& arquivoIni)
    : settings_(std::make_unique<QSettings>(arquivoIni, QSettings::IniFormat)) {}

// Defined here because the header only forward-declares QSettings, and unique_ptr needs the full
// type to delete it.
ArmazemSistema::~ArmazemSistema() = default;

std::optional<QString> ArmazemSistema::texto(const QString& chave) const {
  return comoTexto(settings_->value(chave));
}
std::optional<double> ArmazemSistema::real(const QString& chave) const {
  return comoReal(settings_->value(chave));
}
std::optional<bool> ArmazemSistema::booleano(const QString& chave) const {
  return comoBooleano(settings_->value(chave));
}
bool ArmazemSistema::contem(const QString& chave) const {
  return settings_->contains(chave);
}

void ArmazemSistema::gravar(const QString& chave, const QVariant& valor) {
  settings_->setValue(chave, valor);
  // setValue alone may leave the change in memory; sync writes it now, so that the status below
  // can reflect this write.
  settings_->sync();
  if (settings_->status() != QSettings::NoError) throw ErroArmazem();
}

void ArmazemSistema::gravarTexto(const QString& chave, const QString& valor) {
  gravar(chave, valor);
}
void ArmazemSistema::gravarReal(const QString& chave, double valor) {
  gravar(chave, valor);
}
void ArmazemSistema::gravarBooleano(const QString& chave, bool valor) {
  gravar(chave, valor);
}
void ArmazemSistema::remover(const QString& chave) {
  // QSettings also removes the keys beneath this one: removing "a" takes "a/b" with it.
  settings_->remove(chave);
  settings_->sync();
  if (settings_->status() != QSettings::NoError) throw ErroArmazem();
}

std::optional<QString> ArmazemMemoria::texto(const QString& chave) const {
  return comoTexto(valores.value(chave));
}
std::optional<double> ArmazemMemoria::real(const QString& chave) const {
  return comoReal(valores.value(chave));
}
std::optional<bool> ArmazemMemoria::booleano(const QString& chave) const {
  return comoBooleano(valores.value(chave));
}

void ArmazemMemoria::gravarTexto(const QString& chave, const QString& valor) {
  // Thrown before the counter moves, so gravacoes counts only the writes that took effect.
  if (falharGravacoes) throw ErroArmazem();
  ++gravacoes;
  valores.insert(chave, valor);
}
void ArmazemMemoria::gravarReal(const QString& chave, double valor) {
  if (falharGravacoes) throw ErroArmazem();
  ++gravacoes;
  valores.insert(chave, valor);
}
void ArmazemMemoria::gravarBooleano(const QString& chave, bool valor) {
  if (falharGravacoes) throw ErroArmazem();
  ++gravacoes;
  valores.insert(chave, valor);
}
void ArmazemMemoria::remover(const QString& chave) {
  if (falharGravacoes) throw ErroArmazem();
  ++gravacoes;
  // Removes this exact key alone; an absent one still counted as a write above.
  valores.remove(chave);
}

} // namespace plataforma
