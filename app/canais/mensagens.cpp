#include "canais/mensagens.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "api.h"
#include "nucleo/guarda.h"
#include "telas/config_comum.h"
#include "visual/estilo.h"
#include "visual/icones.h"
#include "visual/imagens.h"
#include "visual/lume.h"

namespace canais {

// --- ModeloPessoas ---------------------------------------------------------------------------

ModeloPessoas::ModeloPessoas(QObject* pai) : QAbstractListModel(pai) {}

void ModeloPessoas::definirMembros(QList<Membro> membros, const QSet<QString>& excluir) {
  beginResetModel();
  todos_.clear();
  chaves_.clear();
  for (Membro& m : membros) {
    if (excluir.contains(m.usuario)) continue;
    chaves_.append((m.nome + QLatin1Char(' ') + m.rotuloDoPapel()).toLower());
    todos_.append(std::move(m));
  }
  carregado_ = true;
  filtrar();
  endResetModel();
}

void ModeloPessoas::definirBusca(const QString& texto) {
  const QString busca = texto.trimmed().toLower();
  if (busca == busca_) return;
  beginResetModel();
  busca_ = busca;
  filtrar();
  endResetModel();
}

void ModeloPessoas::filtrar() {
  visiveis_.clear();
  for (int i = 0; i < todos_.size(); ++i)
    if (chaves_.at(i).contains(busca_)) visiveis_.append(i);
}

int ModeloPessoas::rowCount(const QModelIndex& pai) const {
  return pai.isValid() ? 0 : int(visiveis_.size());
}

QVariant ModeloPessoas::data(const QModelIndex& indice, int papel) const {
  if (!checkIndex(indice, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
    return {};
  const Membro& m = membro(indice.row());
  switch (papel) {
    case NomeRole:
      return m.nome;
    case Qt::AccessibleTextRole:
      return QString(m.nome + QStringLiteral(", ") + m.rotuloDoPapel());
    case RotuloRole:
      return m.rotuloDoPapel();
    case AvatarRole:
      return m.avatar.value_or(QString());
    default:
      return {};
  }
}

namespace {

constexpr int kLarguraConteudo = 400;
constexpr int kAlturaConteudo = 410;
constexpr double kRaioAvatar = 18;
constexpr int kAlturaLinha = 56;

// One member line: the avatar (picture, else initials on the name's colour), the name and the
// role label, all as plain text.
class Linha final : public QStyledItemDelegate {
public:
  Linha(QListView* lista, visual::Imagens& imagens)
      : QStyledItemDelegate(lista), lista_(lista), imagens_(imagens) {
    QObject::connect(&imagens_, &visual::Imagens::mudou, lista_->viewport(),
                     [v = QPointer<QWidget>(lista_->viewport())] {
                       if (v) v->update();
                     });
  }

  QSize sizeHint(const QStyleOptionViewItem& o, const QModelIndex&) const override {
    return QSize(o.rect.width(), kAlturaLinha);
  }

  void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const override {
    const tema::Tema t = visual::temaAtual(lista_);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QRectF r = o.rect;
    if (o.state & (QStyle::State_MouseOver | QStyle::State_Selected)) {
      QColor fundo = t.esquema.onSurface;
      fundo.setAlphaF((o.state & QStyle::State_Selected) ? 0.10 : 0.06);
      p->setPen(Qt::NoPen);
      p->setBrush(fundo);
      p->drawRoundedRect(r.adjusted(0, 2, 0, -2), 12, 12);
    }
    const QRectF circulo(r.left() + 10, r.center().y() - kRaioAvatar, 2 * kRaioAvatar,
                         2 * kRaioAvatar);
    const QString nome = i.data(ModeloPessoas::NomeRole).toString();
    p->setPen(Qt::NoPen);
    p->setBrush(visual::corDoNome(nome));
    p->drawEllipse(circulo);
    const QString url = i.data(ModeloPessoas::AvatarRole).toString();
    // Decoded once at this size by the image service, then kept there.
    const QPixmap foto =
        url.isEmpty() ? QPixmap()
                      : imagens_.imagem(QUrl(url), circulo.size(), p->device()->devicePixelRatioF(),
                                        visual::Imagens::Ajuste::cobrir);
    if (!foto.isNull()) {
      QPainterPath forma;
      forma.addEllipse(circulo);
      p->setClipPath(forma);
      p->drawPixmap(circulo, foto, QRectF(foto.rect()));
      p->setClipping(false);
    } else {
      p->setFont(visual::fonteFixa(0.72 * kRaioAvatar, 600));
      p->setPen(QColor::fromRgba(tema::cor::sobreImagem));
      p->drawText(circulo, Qt::AlignCenter, visual::iniciais(nome));
    }
    const double x = circulo.right() + 12;
    const QRectF texto(x, r.top(), r.right() - x - 10, r.height());
    const QFont fNome = visual::fonte(visual::Texto::corpoGrande);
    const QFont fRotulo = visual::fonte(visual::Texto::corpoPequeno);
    const QFontMetricsF mNome(fNome), mRotulo(fRotulo);
    const double alto = mNome.height() + 2 + mRotulo.height();
    const double y = r.center().y() - alto / 2;
    p->setFont(fNome);
    p->setPen(t.esquema.onSurface);
    p->drawText(QRectF(x, y, texto.width(), mNome.height()), Qt::AlignLeft | Qt::AlignVCenter,
                mNome.elidedText(nome, Qt::ElideRight, texto.width()));
    p->setFont(fRotulo);
    p->setPen(t.esquema.onSurfaceVariant);
    p->drawText(QRectF(x, y + mNome.height() + 2, texto.width(), mRotulo.height()),
                Qt::AlignLeft | Qt::AlignVCenter,
                mRotulo.elidedText(i.data(ModeloPessoas::RotuloRole).toString(), Qt::ElideRight,
                                   texto.width()));
    p->restore();
  }

private:
  QListView* lista_;
  visual::Imagens& imagens_;
};

// The dialog's content: the search field over the result area.
class Painel final : public QWidget {
public:
  explicit Painel(QWidget* pai = nullptr)
      : QWidget(pai),
        busca_(new QLineEdit(this)),
        area_(new QStackedWidget(this)),
        lista_(new QListView),
        modelo_(new ModeloPessoas(this)),
        aviso_(new QLabel) {
    setFixedSize(kLarguraConteudo, kAlturaConteudo);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(12);
    busca_->setPlaceholderText(QStringLiteral("Buscar por nome ou cargo"));
    busca_->setAccessibleName(QStringLiteral("Buscar por nome ou cargo"));
    busca_->addAction(
        visual::icone(QStringLiteral("search"), visual::temaAtual(this).esquema.onSurfaceVariant),
        QLineEdit::LeadingPosition);
    busca_->installEventFilter(this);
    v->addWidget(busca_);

    auto* progresso = new QProgressBar;
    progresso->setRange(0, 0);
    progresso->setTextVisible(false);
    progresso->setFixedHeight(4);
    progresso->setAccessibleName(QStringLiteral("Carregando"));
    auto* carregando = new QWidget;
    auto* c = new QVBoxLayout(carregando);
    c->addWidget(progresso);
    c->addStretch(1);

    aviso_->setTextFormat(Qt::PlainText);
    aviso_->setAlignment(Qt::AlignCenter);
    aviso_->setWordWrap(true);
    visual::definirTexto(aviso_, visual::Texto::corpoMedio);
    visual::variante(aviso_, "tom", QStringLiteral("suave"));

    lista_->setModel(modelo_);
    lista_->setItemDelegate(new Linha(lista_, visual::Imagens::compartilhadas()));
    lista_->setUniformItemSizes(true);
    lista_->setMouseTracking(true);
    lista_->setFrameShape(QFrame::NoFrame);
    lista_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lista_->setAccessibleName(QStringLiteral("Colegas"));
    lista_->viewport()->setAutoFillBackground(false);
    lista_->setAutoFillBackground(false);

    area_->addWidget(carregando); // 0
    area_->addWidget(aviso_);     // 1
    area_->addWidget(lista_);     // 2
    v->addWidget(area_, 1);

    QObject::connect(busca_, &QLineEdit::textChanged, this, [this](const QString& t) {
      modelo_->definirBusca(t);
      mostrar();
    });
    QObject::connect(lista_, &QListView::clicked, this,
                     [this](const QModelIndex& i) { escolher(i.row()); });
    QObject::connect(lista_, &QListView::activated, this,
                     [this](const QModelIndex& i) { escolher(i.row()); });
  }

  void carregado(QList<Membro> membros, const QString& eu, QSet<QString> excluir) {
    excluir.insert(eu);
    modelo_->definirMembros(std::move(membros), excluir);
    mostrar();
  }
  void falhou() {
    falhou_ = true;
    mostrar();
  }

  std::function<void(const Membro&)> aoEscolher;

protected:
  // Up and Down in the field move through the list; Enter picks the line shown current.
  bool eventFilter(QObject* alvo, QEvent* e) override {
    if (alvo == busca_ && e->type() == QEvent::KeyPress) {
      const int tecla = static_cast<QKeyEvent*>(e)->key();
      const int n = modelo_->rowCount();
      if ((tecla == Qt::Key_Down || tecla == Qt::Key_Up) && n > 0) {
        const int atual = lista_->currentIndex().isValid() ? lista_->currentIndex().row() : -1;
        const int proxima = std::clamp(atual + (tecla == Qt::Key_Down ? 1 : -1), 0, n - 1);
        lista_->setCurrentIndex(modelo_->index(proxima));
        return true;
      }
      if ((tecla == Qt::Key_Return || tecla == Qt::Key_Enter) && n > 0) {
        escolher(lista_->currentIndex().isValid() ? lista_->currentIndex().row() : 0);
        return true;
      }
    }
    return QWidget::eventFilter(alvo, e);
  }

private:
  void mostrar() {
    if (falhou_) {
      aviso_->setText(QStringLiteral("Equipe indisponível. Tente novamente."));
      area_->setCurrentIndex(1);
    } else if (!modelo_->carregado()) {
      area_->setCurrentIndex(0);
    } else if (modelo_->rowCount() == 0) {
      aviso_->setText(QStringLiteral("Nenhum colega encontrado."));
      area_->setCurrentIndex(1);
    } else {
      area_->setCurrentIndex(2);
    }
  }
  void escolher(int linha) {
    if (linha < 0 || linha >= modelo_->rowCount() || !aoEscolher) return;
    aoEscolher(modelo_->membro(linha));
  }

  QLineEdit* busca_;
  QStackedWidget* area_;
  QListView* lista_;
  ModeloPessoas* modelo_;
  QLabel* aviso_;
  bool falhou_ = false;
};

// Fills the panel when the members arrive, if it is still open.
nucleo::Tarefa<> carregar(QPointer<Painel> painel, nucleo::Tarefa<QList<Membro>> membros,
                          QString eu, QSet<QString> excluir) {
  try {
    auto lista = co_await std::move(membros);
    if (painel) painel->carregado(std::move(lista), eu, std::move(excluir));
  } catch (const std::exception&) {
    if (painel) painel->falhou();
  }
}

} // namespace

nucleo::Tarefa<std::optional<Membro>> escolherPessoa(QWidget* vista, CanaisApi canais, QString eu,
                                                     QSet<QString> excluir) {
  if (!vista) co_return std::nullopt;
  // Asked before the dialog opens, so the list is often there when it shows.
  auto membros = canais.membros();
  auto* d = new telas::Dialogo(vista, QStringLiteral("Equipe"), kLarguraConteudo);
  auto* painel = new Painel;
  d->conteudo()->addWidget(painel);
  auto escolhido = std::make_shared<std::optional<Membro>>();
  painel->aoEscolher = [d, escolhido](const Membro& m) {
    *escolhido = m;
    d->concluir(1);
  };
  d->adicionarAcao(QStringLiteral("Cancelar"), telas::Dialogo::Acao::texto, 0);
  nucleo::disparar(carregar(QPointer<Painel>(painel), std::move(membros), eu, std::move(excluir)));
  d->abrir();
  const int r = co_await telas::aguardar(d);
  if (r != 1) co_return std::nullopt;
  co_return *escolhido;
}

} // namespace canais
