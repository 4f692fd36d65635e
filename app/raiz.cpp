#include "raiz.h"

#include <QLabel>
#include <QVBoxLayout>

#include "marca.h"
#include "nucleo/guarda.h"
#include "nucleo/relogio.h"
#include "plataforma/tema_sistema.h"
#include "preferencias.h"
#include "sessao.h"
#include "telas/config_comum.h"
#include "telas/topo.h"
#include "visual/estilo.h"

namespace {

QWidget* provisoria(const QString& nome) {
  auto* w = new QWidget;
  w->setObjectName(nome);
  auto* l = new QVBoxLayout(w);
  auto* rotulo = new QLabel(QStringLiteral("Corvale Enterprise"), w);
  rotulo->setAlignment(Qt::AlignCenter);
  l->addWidget(rotulo);
  return w;
}

constexpr double kAlturaMarcaAbertura = 56;

// What the window shows while the stored session is checked: the brand mark, centred, under
// the title bar, so that a frameless window can be moved and closed meanwhile.
QWidget* abertura(QWidget* pai, Janela* controlador) {
  auto* w = new QWidget(pai);
  w->setObjectName(QStringLiteral("abertura"));
  w->setAutoFillBackground(true);
  w->setBackgroundRole(QPalette::Window);
  auto* l = new QVBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  if (controlador) l->addWidget(topo(w, controlador, QStringLiteral("Corvale Enterprise")));
  l->addWidget(new Marca(kAlturaMarcaAbertura, w), 1, Qt::AlignCenter);
  return w;
}

} // namespace

nucleo::Tarefa<> mostrarRaiz(QPointer<QWidget> janela, Contexto contexto, Telas telas) {
  if (!janela) co_return;
  Sessao* sessao = &contexto.sessao;
  auto vivo = nucleo::guarda(sessao);
  QPointer<QWidget> marca = abertura(janela, contexto.janela);
  janela->layout()->addWidget(marca);
  marca->show();
  try {
    co_await sessao->abrir();
    if (!vivo || !janela) co_return;
    co_await sessao->validar();
  } catch (...) {
    // Whatever went wrong, the stored session stays as read and the root view still opens.
  }
  if (!vivo || !janela) co_return;
  auto* raiz = new CorvaleEnterprise(contexto, std::move(telas), janela);
  janela->layout()->addWidget(raiz);
  raiz->show();
  if (marca) {
    janela->layout()->removeWidget(marca);
    marca->hide();
    marca->deleteLater();
  }
}

tema::Brilho brilhoEscolhido(const Preferencias& p, const plataforma::TemaSistema& sistema) {
  return tema::brilhoEscolhido(p.aparencia(), sistema.brilho());
}

Telas Telas::provisorias() {
  Telas t;
  t.entrada = [](const Contexto&, bool temToken) {
    return provisoria(temToken ? QStringLiteral("provisoria-entrada-convite")
                               : QStringLiteral("provisoria-entrada"));
  };
  t.inicio = [](const Contexto&) { return provisoria(QStringLiteral("provisoria-inicio")); };
  return t;
}

CorvaleEnterprise::CorvaleEnterprise(const Contexto& contexto, Telas telas, QWidget* pai)
    : QWidget(pai), contexto_(contexto), sessao_(contexto.sessao), telas_(std::move(telas)) {
  setObjectName(QStringLiteral("CorvaleEnterprise"));
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(0);
  connect(&sessao_, &Sessao::mudou, this, &CorvaleEnterprise::reconstruir);
  connect(&sessao_, &Sessao::tokenRetido, this, &CorvaleEnterprise::avisarTokenRetido);
  connect(&contexto_.prefs, &Preferencias::mudou, this, &CorvaleEnterprise::reconstruir);
  connect(&contexto_.sistema, &plataforma::TemaSistema::mudou, this,
          &CorvaleEnterprise::reconstruir);
  reconstruir();
  // A sign-out at start-up (a stored token refused) happened before this view existed.
  if (sessao_.saidaIncompleta()) avisarTokenRetido();
}

CorvaleEnterprise::~CorvaleEnterprise() = default;

void CorvaleEnterprise::avisarTokenRetido() {
  telas::avisar(this,
                QStringLiteral("Você saiu da conta, mas o cofre de senhas do sistema não "
                               "deixou apagar o acesso guardado. Ele não será usado de novo."),
                contexto_.relogio);
}

void CorvaleEnterprise::reconstruir() {
  aplicarTema();

  ChaveTela nova;
  nova.temToken = sessao_.entrou();
  nova.entrada = !sessao_.entrou() || sessao_.org().isEmpty();
  nova.token = sessao_.token();
  nova.org = sessao_.org();
  if (sessao_.user()) nova.usuario = sessao_.user()->id;
  if (temTela_ && mesmaTela(nova)) {
    chave_ = nova;
    return;
  }
  chave_ = nova;
  temTela_ = true;

  QWidget* antiga = tela_;
  QWidget* novaTela =
      nova.entrada ? telas_.entrada(contexto_, nova.temToken) : telas_.inicio(contexto_);
  novaTela->setParent(this);
  layout()->addWidget(novaTela);
  tela_ = novaTela;
  if (antiga) {
    layout()->removeWidget(antiga);
    antiga->hide();
    // The old screen may be inside one of its own handlers (a sign-in that just finished).
    antiga->deleteLater();
  }
  novaTela->show();
  Q_EMIT telaTrocada(novaTela);
  // Signed out because the service refused the token: said on the sign-in screen, once.
  if (nova.entrada && !nova.temToken && sessao_.tomarRecusa())
    telas::avisar(this, QStringLiteral("Sua sessão terminou. Entre de novo para continuar."),
                  contexto_.relogio);
}

bool CorvaleEnterprise::mesmaTela(const ChaveTela& nova) const {
  if (nova.entrada != chave_.entrada) return false;
  if (nova.entrada) return nova.temToken == chave_.temToken;
  if (nova.org != chave_.org) return false;
  if (nova.usuario == chave_.usuario) return true;
  // A stored session shown before /api/me answered: the same token is the same person, now
  // known by id.
  return chave_.usuario.isEmpty() && nova.token == chave_.token;
}

void CorvaleEnterprise::aplicarTema() {
  Preferencias& p = contexto_.prefs;
  // Every screen follows the company's colour: stored before the themes are built.
  const auto org = sessao_.orgAtual();
  p.definirAcento(org ? org->acento : std::nullopt);

  const tema::Brilho brilho = brilhoEscolhido(p, contexto_.sistema);
  ChaveTema chave{p.aparencia(), brilho,
                  p.acento() ? std::optional<QRgb>(p.acento()->rgba()) : std::nullopt,
                  p.escalaTexto()};
  // Other changes of the session or the preferences leave the applied theme alone.
  if (chaveTema_ && *chaveTema_ == chave) return;
  chaveTema_ = chave;
  tema_ = tema::temaEscolhido(p.aparencia(), p.acento(), contexto_.sistema.brilho());
  visual::trocarTema(this, tema_, p.escalaTexto(), contexto_.relogio);
}
