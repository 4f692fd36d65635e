/*
 * Follows the desktop's colour scheme and motion settings through the settings portal. The
 * constructor subscribes to changes and then sends three asynchronous reads; replies and change
 * signals alike pass through desembrulhar and guardar, which keeps the typed values in lidos_.
 * Only a value that differs leads to anunciar, which updates the process-wide motion setting and
 * then emits mudou. Until a reply arrives, or if it fails, the fields keep what they had.
 */
#include "plataforma/portal.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

#include "plataforma/movimento.h"

namespace plataforma {

namespace {

const QString kServico = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kCaminho = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAparencia = QStringLiteral("org.freedesktop.appearance");
const QString kGnome = QStringLiteral("org.gnome.desktop.interface");
const QString kEsquema = QStringLiteral("color-scheme");
const QString kMovimento = QStringLiteral("reduced-motion");
const QString kAnimacoes = QStringLiteral("enable-animations");
// A portal that does not answer must not keep anything waiting: the fallbacks stay.
constexpr int kLimiteMs = 3000;

// The older Read wraps the value in one more variant; ReadOne does not.
QVariant desembrulhar(QVariant v) {
  // Each round removes one layer: a 1 wrapped twice by Read takes two rounds, while ReadOne's
  // takes one. The bound keeps the loop finite.
  for (int i = 0; i < 3 && v.canConvert<QDBusVariant>(); ++i)
    v = qvariant_cast<QDBusVariant>(v).variant();
  if (v.userType() == qMetaTypeId<QDBusArgument>()) {
    // A variant inside a variant that came as a raw argument.
    const auto arg = qvariant_cast<QDBusArgument>(v);
    // The type is checked first because only a variant may be extracted this way; another raw
    // argument is returned untouched.
    if (arg.currentType() == QDBusArgument::VariantType) {
      QDBusVariant interno;
      arg >> interno;
      v = interno.variant();
    }
  }
  return v;
}

std::optional<uint> inteiro(const QVariant& v) {
  bool ok = false;
  const uint n = v.toUInt(&ok);
  // toUInt would also convert text such as "1" or a boolean, so the stored type is checked as
  // well.
  if (!ok || (v.userType() != QMetaType::UInt && v.userType() != QMetaType::Int)) return {};
  return n;
}

std::optional<bool> booleano(const QVariant& v) {
  if (v.userType() != QMetaType::Bool) return {};
  return v.toBool();
}

} // namespace

// Only 1 (dark) and 2 (light) give an answer. Any other number, or no reading, gives none and
// leaves the choice to the caller.
std::optional<tema::Brilho> brilhoDe(const AjustesLidos& a) {
  if (a.esquema == 1u) return tema::Brilho::escuro;
  if (a.esquema == 2u) return tema::Brilho::claro;
  return std::nullopt;
}

// Either source asking for less motion wins: movimento 0 with animacoes false gives true. An empty
// optional equals no value, so an unread setting takes no part, and none results when neither
// gives a usable answer.
std::optional<bool> movimentoReduzidoDe(const AjustesLidos& a) {
  if (a.movimento == 1u || a.animacoes == false) return true;
  if (a.movimento == 0u || a.animacoes == true) return false;
  return std::nullopt;
}

AjustesDesktop::AjustesDesktop(const QDBusConnection& barramento, QObject* pai)
    : QObject(pai), barramento_(barramento) {
  // Without a bus nothing is subscribed or read.
  if (!barramento_.isConnected()) return;
  // The slot is matched by its signature's type names: the variant type must be known to the
  // meta-type system before connecting, or the signal is never delivered.
  qRegisterMetaType<QDBusVariant>();
  barramento_.connect(kServico, kCaminho, kInterface, QStringLiteral("SettingChanged"), this,
                      SLOT(ajusteMudou(QString, QString, QDBusVariant)));
  // The subscription comes before the reads, so a change made while they are pending is still
  // reported.
  ler(kAparencia, kEsquema, false);
  ler(kAparencia, kMovimento, false);
  ler(kGnome, kAnimacoes, false);
}

// Clears the stored value, which would otherwise outlive the object that keeps it current.
AjustesDesktop::~AjustesDesktop() {
  definirMovimentoDoDesktop(std::nullopt);
}

// Reads one setting without blocking. The first attempt has antigo false; the retry passes true,
// so an unknown method leads to one more call at most.
void AjustesDesktop::ler(const QString& espaco, const QString& chave, bool antigo) {
  QDBusMessage pedido = QDBusMessage::createMethodCall(
      kServico, kCaminho, kInterface, antigo ? QStringLiteral("Read") : QStringLiteral("ReadOne"));
  pedido << espaco << chave;
  auto* espera = new QDBusPendingCallWatcher(barramento_.asyncCall(pedido, kLimiteMs), this);
  connect(espera, &QDBusPendingCallWatcher::finished, this,
          [this, espaco, chave, antigo](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            const QDBusPendingReply<QDBusVariant> r = *w;
            if (r.isError()) {
              // Portals before version 2 have only Read.
              if (!antigo && r.error().type() == QDBusError::UnknownMethod)
                ler(espaco, chave, true);
              return;
            }
            if (guardar(espaco, chave, desembrulhar(r.argumentAt(0)))) anunciar();
          });
}

// Stores the value in its field and tells whether lidos_ changed. A value of an unexpected type
// empties the field, which counts as a change if it held something; unrelated settings return
// false.
bool AjustesDesktop::guardar(const QString& espaco, const QString& chave, const QVariant& valor) {
  const AjustesLidos antes = lidos_;
  if (espaco == kAparencia && chave == kEsquema)
    lidos_.esquema = inteiro(valor);
  else if (espaco == kAparencia && chave == kMovimento)
    lidos_.movimento = inteiro(valor);
  else if (espaco == kGnome && chave == kAnimacoes)
    lidos_.animacoes = booleano(valor);
  else
    return false;
  return antes.esquema != lidos_.esquema || antes.movimento != lidos_.movimento ||
         antes.animacoes != lidos_.animacoes;
}

void AjustesDesktop::ajusteMudou(const QString& espaco, const QString& chave,
                                 const QDBusVariant& valor) {
  if (guardar(espaco, chave, desembrulhar(valor.variant()))) anunciar();
}

// The motion value is stored before mudou, so a directly connected slot already finds it updated.
void AjustesDesktop::anunciar() {
  definirMovimentoDoDesktop(movimentoReduzido());
  Q_EMIT mudou();
}

} // namespace plataforma
