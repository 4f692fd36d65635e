#include "canais/equipe.h"

#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include <chrono>

#include "canais/voz.h"
#include "eventos.h"
#include "nucleo/guarda.h"
#include "sessao.h"
#include "visual/estilo.h"
#include "visual/icones.h"

using namespace std::chrono_literals;

namespace canais {

namespace {

constexpr int kPapelCanal = Qt::UserRole + 1;
constexpr int kPapelVoz = Qt::UserRole + 2;

nucleo::Tarefa<> sairDaSessao(Sessao* sessao) {
  co_await sessao->sair();
}

} // namespace

Equipe::Equipe(CanaisApi canais, Voz& voz, Sessao& sessao, nucleo::Relogio& relogio, QWidget* pai)
    : QWidget(pai),
      canais_(std::move(canais)),
      voz_(&voz),
      sessao_(sessao),
      relogio_(relogio),
      refresco_(relogio.temporizador()) {
  setObjectName(QStringLiteral("equipe"));
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(24, 20, 24, 20);
  l->setSpacing(6);
  titulo_ = new QLabel(this);
  visual::definirTexto(titulo_, visual::Texto::tituloGrande);
  subtitulo_ = new QLabel(this);
  subtitulo_->setProperty("tom", QStringLiteral("suave"));
  lista_ = new QListWidget(this);
  lista_->setObjectName(QStringLiteral("canais"));
  lista_->setFrameShape(QFrame::NoFrame);
  l->addWidget(titulo_);
  l->addWidget(subtitulo_);
  l->addSpacing(10);
  l->addWidget(lista_, 1);
  connect(lista_, &QListWidget::itemActivated, this, &Equipe::escolhido);
  connect(lista_, &QListWidget::itemClicked, this, &Equipe::escolhido);

  if (Eventos* e = sessao_.eventos()) {
    connect(e, &Eventos::avisos, this, &Equipe::evento);
    connect(e, &Eventos::mudou, this, &Equipe::programar);
  }
  connect(refresco_.get(), &nucleo::Temporizador::disparou, this,
          [this] { nucleo::disparar(atualizar()); });
  programar();
  desenhar();
  nucleo::disparar(atualizar(true));
}

Equipe::~Equipe() = default;

void Equipe::programar() {
  // Slow while the event stream tells of changes, fast while it is down.
  const Eventos* e = sessao_.eventos();
  refresco_->iniciar(e && e->ligado() ? 60s : 6s, true);
}

void Equipe::evento(const QJsonObject& e) {
  const QString t = e.value(QLatin1String("t")).toString();
  if (t == QLatin1String("catalog") || t == QLatin1String("messages") ||
      t == QLatin1String("org") || t == QLatin1String("resume"))
    nucleo::disparar(atualizar(true));
}

void Equipe::definir(Entradas entradas) {
  entradas_ = std::move(entradas);
  if (entradas_.abrirCanal && entradas_.abrirCanal->serial != ultimoSerial_) {
    ultimoSerial_ = entradas_.abrirCanal->serial;
    canalAberto_ = entradas_.abrirCanal->canal;
  }
  desenhar();
}

nucleo::Tarefa<> Equipe::atualizar(bool forcar) {
  if (carregando_ && !forcar) co_return;
  auto vivo = nucleo::guarda(this);
  const auto vez = recente_.novo();
  carregando_ = true;
  const CanaisApi canais = canais_;
  try {
    Catalogo novo = co_await canais.listar();
    if (!vivo || !recente_.atual(vez)) co_return;
    carregando_ = false;
    catalogo_ = std::move(novo);
    if (voz_) voz_->atualizar(catalogo_->voz());
    desenhar();
    if (entradas_.catalogado) entradas_.catalogado(catalogo_);
  } catch (const ErroApi& erro) {
    if (!vivo || !recente_.atual(vez)) co_return;
    carregando_ = false;
    if (erro.status == 401) {
      nucleo::disparar(sairDaSessao(&sessao_));
    } else if (erro.status == 403 || erro.status == 404) {
      // The company's channels are gone for this person.
      catalogo_.reset();
      if (voz_) voz_->atualizar({});
      desenhar();
      if (entradas_.catalogado) entradas_.catalogado(std::nullopt);
    }
  } catch (...) {
    if (!vivo || !recente_.atual(vez)) co_return;
    // The timer tries again.
    carregando_ = false;
  }
}

void Equipe::atualizarPrevia(const Conversa& conversa, const QJsonObject& mensagem) {
  Q_UNUSED(conversa);
  Q_UNUSED(mensagem);
  // The next catalog load carries the preview.
  nucleo::disparar(atualizar());
}

void Equipe::desenhar() {
  setVisible(entradas_.mostrado);
  titulo_->setText(entradas_.inicio ? entradas_.empresa : QStringLiteral("Canais"));
  subtitulo_->setText(entradas_.inicio ? QStringLiteral("Início") : entradas_.empresa);
  lista_->clear();
  if (!catalogo_) return;
  for (const Canal& c : catalogo_->texto()) {
    auto* item = new QListWidgetItem(QStringLiteral("# ") + c.nome(), lista_);
    item->setData(kPapelCanal, c.id());
    if (c.id() == canalAberto_) item->setSelected(true);
  }
  for (const Canal& c : catalogo_->voz()) {
    auto* item =
        new QListWidgetItem(visual::icone(QStringLiteral("volume_up"),
                                          visual::temaAtual(this).esquema.onSurfaceVariant),
                            c.nome(), lista_);
    item->setData(kPapelCanal, c.id());
    item->setData(kPapelVoz, true);
    if (!c.acessivel()) item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
  }
}

void Equipe::escolhido(QListWidgetItem* item) {
  if (!item || !catalogo_) return;
  const QString id = item->data(kPapelCanal).toString();
  if (!item->data(kPapelVoz).toBool()) {
    canalAberto_ = id;
    if (entradas_.inicio && entradas_.irParaCanais) entradas_.irParaCanais();
    return;
  }
  if (!voz_ || voz_->ocupado()) return;
  for (const Canal& c : catalogo_->voz())
    if (c.id() == id && c.acessivel()) nucleo::disparar(voz_->entrar(c));
}

} // namespace canais
