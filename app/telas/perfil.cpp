/*
 * Shows the signed-in person as an avatar button and turns menu choices into session changes. A
 * click builds a new menu from the session's current state, and each active entry carries a string
 * value that goes to escolher. That coroutine either asks the session to change the presence or
 * emits sairPedido, leaving the sign-out to the receiver. The button keeps no copy of the person's
 * data: redesenhar reads it from the session again whenever Sessao::mudou fires.
 */
#include "telas/perfil.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>
#include <QWidgetAction>

#include "nucleo/guarda.h"
#include "sessao.h"
#include "telas/config_comum.h"
#include "visual/avatar.h"
#include "visual/estilo.h"
#include "visual/icones.h"
#include "visual/lume.h"

namespace {

// valor is plain ASCII, while rotulo holds accented UTF-8 and must be read with fromUtf8.
struct Presenca {
  const char* valor;
  const char* rotulo;
};
// This one table feeds both the labels and the menu, which lists the entries in this order.
constexpr Presenca kPresencas[] = {{"online", "Online"},
                                   {"away", "Ausente"},
                                   {"busy", "Não perturbe"},
                                   {"invisible", "Invisível"}};

// The presence dot, 11 wide, in the presence's colour.
QIcon ponto(const QString& presenca) {
  // 22 real pixels at ratio 2 make 11 logical ones. The ratio is set before the painter starts, so
  // the 11 by 11 ellipse below fills the whole pixmap.
  QPixmap p(22, 22);
  p.setDevicePixelRatio(2);
  p.fill(Qt::transparent);
  QPainter pintor(&p);
  pintor.setRenderHint(QPainter::Antialiasing);
  pintor.setPen(Qt::NoPen);
  pintor.setBrush(visual::corDaPresenca(presenca));
  pintor.drawEllipse(QRectF(0, 0, 11, 11));
  return QIcon(p);
}

// Rethrows the stored exception to recover its type. The pointer must not be null, so call this
// with what a handler has just caught.
QString mensagemDe(std::exception_ptr erro) {
  try {
    std::rethrow_exception(erro);
  } catch (const ErroApi& e) {
    return e.message;
  } catch (...) {
    return QStringLiteral("Não foi possível falar com o servidor.");
  }
}

} // namespace

QString rotuloPresenca(const QString& presenca) {
  // An empty presence gives "Online"; a value outside the table, such as "xyz", gives a null
  // string.
  const QString p = presenca.isEmpty() ? QStringLiteral("online") : presenca;
  for (const Presenca& x : kPresencas)
    if (p == QLatin1String(x.valor)) return QString::fromUtf8(x.rotulo);
  return {};
}

PerfilBotao::PerfilBotao(Sessao& sessao, nucleo::Relogio& relogio, QWidget* pai)
    : QAbstractButton(pai), sessao_(sessao), relogio_(relogio) {
  setObjectName(QStringLiteral("perfil"));
  setCursor(Qt::PointingHandCursor);
  auto* l = new QHBoxLayout(this);
  l->setContentsMargins(4, 4, 4, 4);
  avatar_ = new visual::Avatar(sessao.nome(), sessao.avatar().value_or(QString()), 18,
                               sessao.presenca(), std::nullopt, this);
  // Lets the mouse through to the button; otherwise the avatar covering it would take the hover
  // and the clicks.
  avatar_->setAttribute(Qt::WA_TransparentForMouseEvents);
  l->addWidget(avatar_);
  connect(&sessao_, &Sessao::mudou, this, &PerfilBotao::redesenhar);
  connect(this, &QAbstractButton::clicked, this, &PerfilBotao::abrir);
  // The avatar already has its data, but the tooltip and the accessible name are set only in
  // redesenhar.
  redesenhar();
}

QSize PerfilBotao::sizeHint() const {
  // The 8 is the layout's margin of 4 on both sides.
  return avatar_->sizeHint() + QSize(8, 8);
}

void PerfilBotao::paintEvent(QPaintEvent*) {
  // At rest nothing is painted and only the avatar shows. Hover and focus give a faint wash of the
  // text colour, and pressing doubles its opacity.
  if (!underMouse() && !isDown() && !hasFocus()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QColor c = visual::temaAtual(this).esquema.onSurface;
  c.setAlphaF(isDown() ? 0.12f : 0.06f);
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  p.drawRoundedRect(QRectF(rect()), 12, 12);
}

void PerfilBotao::redesenhar() {
  avatar_->definirNome(sessao_.nome());
  avatar_->definirUrl(sessao_.avatar().value_or(QString()));
  avatar_->definirPresenca(sessao_.presenca());
  const QString dica = sessao_.nome() + QStringLiteral(" · ") + rotuloPresenca(sessao_.presenca());
  setToolTip(dica);
  setAccessibleName(dica);
}

QMenu* PerfilBotao::montarMenu() {
  // A menu from an earlier call may still be handling an event, so it is deleted later and not on
  // the spot.
  if (menu_) menu_->deleteLater();
  auto* m = new QMenu(this);
  m->setObjectName(QStringLiteral("menu-perfil"));
  m->setMinimumWidth(280);
  m->setMaximumWidth(300);
  const tema::Tema t = visual::temaAtual(this);

  // The header: not an entry anyone can choose.
  auto* cabecalho = new QWidget(m);
  auto* lc = new QHBoxLayout(cabecalho);
  lc->setContentsMargins(12, 10, 12, 10);
  lc->setSpacing(10);
  lc->addWidget(new visual::Avatar(sessao_.nome(), sessao_.avatar().value_or(QString()), 22,
                                   std::nullopt, std::nullopt, cabecalho));
  auto* textos = new QVBoxLayout;
  textos->setSpacing(0);
  auto* nome = new QLabel(cabecalho);
  nome->setFont(visual::fonte(14, 700));
  // Elision measures with the label's font, so the font has to be set first. Names wider than 200
  // pixels end in an ellipsis.
  nome->setText(QFontMetrics(nome->font()).elidedText(sessao_.nome(), Qt::ElideRight, 200));
  auto* email = new QLabel(cabecalho);
  email->setProperty("tom", QStringLiteral("suave"));
  email->setFont(visual::fonte(12));
  const QString endereco = sessao_.user() ? sessao_.user()->email : QString();
  email->setText(QFontMetrics(email->font()).elidedText(endereco, Qt::ElideRight, 200));
  textos->addWidget(nome);
  textos->addWidget(email);
  lc->addLayout(textos, 1);
  // The action owns the header widget, and disabling the action disables that widget too, which is
  // why the name's palette is changed below.
  auto* acaoCabecalho = new QWidgetAction(m);
  acaoCabecalho->setDefaultWidget(cabecalho);
  acaoCabecalho->setEnabled(false);
  m->addAction(acaoCabecalho);
  // Not choosable, but it reads as the person's name, not as a greyed-out entry.
  QPalette paleta = nome->palette();
  paleta.setColor(QPalette::Disabled, QPalette::WindowText,
                  paleta.color(QPalette::Active, QPalette::WindowText));
  nome->setPalette(paleta);
  m->addSeparator();

  QPointer<PerfilBotao> eu = this;
  // Makes a slot bound to its own copy of the value. A slot cannot await, so the coroutine goes to
  // disparar, and the weak pointer covers a button that is already gone.
  const auto escolha = [eu](const QString& valor) {
    return [eu, valor] {
      if (eu) nucleo::disparar(eu->escolher(valor));
    };
  };
  // Uses the same default as rotuloPresenca, so an absent presence ticks "Online". An unknown one
  // ticks nothing.
  const QString atual =
      sessao_.presenca().isEmpty() ? QStringLiteral("online") : sessao_.presenca();
  for (const Presenca& p : kPresencas) {
    const QString valor = QString::fromLatin1(p.valor);
    // As a choice this entry is worded as an action; the tooltip keeps the label from the table.
    const QString rotulo = valor == QLatin1String("invisible") ? QStringLiteral("Aparecer offline")
                                                               : QString::fromUtf8(p.rotulo);
    QAction* a = m->addAction(ponto(valor), rotulo);
    a->setObjectName(QStringLiteral("presenca:") + valor);
    a->setCheckable(true);
    // The ticks come from the session at build time. The actions form no exclusive group, so a
    // click does not untick the others, but the next opening builds them afresh.
    a->setChecked(valor == atual);
    connect(a, &QAction::triggered, this, escolha(QStringLiteral("presenca:") + valor));
  }
  m->addSeparator();
  // The settings screen is not there yet: its three entries show what is coming, disabled.
  const QColor icone = t.esquema.onSurfaceVariant;
  // Each tuple is icon name, label and object name. No handler is connected.
  for (const auto& [nomeIcone, rotulo, valor] :
       {std::tuple{"settings", "Configurações", "config"},
        std::tuple{"groups", "Empresa e convites", "empresa"},
        std::tuple{"mic", "Voz e vídeo", "voz"}}) {
    QAction* a = m->addAction(visual::icone(QString::fromLatin1(nomeIcone), icone),
                              QString::fromUtf8(rotulo));
    a->setObjectName(QString::fromLatin1(valor));
    a->setEnabled(false);
  }
  m->addSeparator();
  QAction* trocar = m->addAction(visual::icone(QStringLiteral("person"), icone),
                                 QStringLiteral("Entrar com outra conta"));
  trocar->setObjectName(QStringLiteral("trocar"));
  connect(trocar, &QAction::triggered, this, escolha(QStringLiteral("trocar")));
  QAction* sair = m->addAction(visual::icone(QStringLiteral("logout"), t.esquema.error),
                               QStringLiteral("Sair da conta"));
  sair->setObjectName(QStringLiteral("sair"));
  connect(sair, &QAction::triggered, this, escolha(QStringLiteral("sair")));
  menu_ = m;
  return m;
}

// popup returns at once, so no nested event loop runs here. Deletion is deferred because the menu
// hides before the chosen action emits triggered; once it is deleted, menu_ becomes null by
// itself.
void PerfilBotao::abrir() {
  QMenu* m = montarMenu();
  connect(m, &QMenu::aboutToHide, m, &QObject::deleteLater);
  m->popup(mapToGlobal(QPoint(8, -8)));
}

// valor is taken by value because the coroutine can outlast the caller's string.
nucleo::Tarefa<> PerfilBotao::escolher(QString valor) {
  auto vivo = nucleo::guarda(this);
  if (valor == QLatin1String("trocar") || valor == QLatin1String("sair")) {
    Q_EMIT sairPedido();
    co_return;
  }
  // The prefix is 9 characters long, so mid(9) below turns "presenca:busy" into "busy". Values
  // without it, such as "config", end here.
  if (!valor.startsWith(QLatin1String("presenca:"))) co_return;
  Sessao* sessao = &sessao_;
  try {
    // The current presence is sent again too.
    co_await sessao->atualizarPerfil(std::nullopt, valor.mid(9));
  } catch (...) {
    // The button may be gone after the wait, so vivo is checked before it is used as the notice's
    // parent.
    if (vivo) telas::avisar(this, mensagemDe(std::current_exception()), relogio_);
  }
}
