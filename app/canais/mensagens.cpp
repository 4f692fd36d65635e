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

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QResizeEvent>
#include <QToolButton>

#include "api.h"
#include "canais/chat.h"
#include "contexto.h"
#include "nucleo/guarda.h"
#include "nucleo/relogio.h"
#include "telas/config_comum.h"
#include "visual/avatar.h"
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

// The avatar of a painted line: the picture at the size drawn (asked for here, so only lines
// that are painted fetch theirs), else the initials on the name's colour.
void desenharAvatar(QPainter* p, const QRectF& circulo, const QString& nome, const QString& url,
                    visual::Imagens& imagens) {
  p->setPen(Qt::NoPen);
  p->setBrush(visual::corDoNome(nome));
  p->drawEllipse(circulo);
  const QPixmap foto =
      url.isEmpty() ? QPixmap()
                    : imagens.imagem(QUrl(url), circulo.size(), p->device()->devicePixelRatioF(),
                                     visual::Imagens::Ajuste::cobrir);
  if (!foto.isNull()) {
    QPainterPath forma;
    forma.addEllipse(circulo);
    p->save();
    p->setClipPath(forma);
    p->drawPixmap(circulo, foto, QRectF(foto.rect()));
    p->restore();
  } else {
    p->setFont(visual::fonteFixa(0.72 * circulo.height() / 2, 600));
    p->setPen(QColor::fromRgba(tema::cor::sobreImagem));
    p->drawText(circulo, Qt::AlignCenter, visual::iniciais(nome));
  }
}

// A list line of fixed height whose avatars repaint the list as their pictures arrive.
class LinhaComAvatar : public QStyledItemDelegate {
public:
  LinhaComAvatar(QListView* lista, visual::Imagens& imagens, int altura)
      : QStyledItemDelegate(lista), lista_(lista), imagens_(imagens), altura_(altura) {
    QObject::connect(&imagens_, &visual::Imagens::mudou, lista_->viewport(),
                     [v = QPointer<QWidget>(lista_->viewport())] {
                       if (v) v->update();
                     });
  }

  QSize sizeHint(const QStyleOptionViewItem& o, const QModelIndex&) const override {
    return QSize(o.rect.width(), altura_);
  }

protected:
  QListView* lista_;
  visual::Imagens& imagens_;

private:
  int altura_;
};

// One member line: the avatar (picture, else initials on the name's colour), the name and the
// role label, all as plain text.
class Linha final : public LinhaComAvatar {
public:
  Linha(QListView* lista, visual::Imagens& imagens)
      : LinhaComAvatar(lista, imagens, kAlturaLinha) {}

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
    desenharAvatar(p, circulo, nome, i.data(ModeloPessoas::AvatarRole).toString(), imagens_);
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

// --- Mensagens ----------------------------------------------------------------------------

using namespace std::chrono_literals;

std::optional<QString> rotuloDaPresenca(const QString& presenca) {
  if (presenca == QLatin1String("online")) return QStringLiteral("Online");
  if (presenca == QLatin1String("away")) return QStringLiteral("Ausente");
  if (presenca == QLatin1String("busy")) return QStringLiteral("Não perturbe");
  if (presenca == QLatin1String("invisible")) return QStringLiteral("Invisível");
  return std::nullopt;
}

QString quando(const std::optional<QString>& iso, const QDateTime& agora) {
  if (!iso) return {};
  QDateTime t = QDateTime::fromString(*iso, Qt::ISODateWithMs);
  if (!t.isValid()) t = QDateTime::fromString(*iso, Qt::ISODate);
  if (!t.isValid()) return {};
  const QDateTime local = t.toLocalTime();
  const QDate hoje = agora.toLocalTime().date();
  const QDate dia = local.date();
  if (dia == hoje) return local.time().toString(QStringLiteral("HH:mm"));
  // By the calendar: a time after today (a clock ahead of ours) is a date, not a weekday.
  const qint64 dias = dia.daysTo(hoje);
  if (dias > 0 && dias < 7) {
    static constexpr const char16_t* kDias[] = {u"seg", u"ter", u"qua", u"qui",
                                                u"sex", u"sáb", u"dom"};
    return QString::fromUtf16(kDias[dia.dayOfWeek() - 1]);
  }
  return local.toString(QStringLiteral("dd/MM"));
}

ModeloConversas::ModeloConversas(const nucleo::Relogio& relogio, QObject* pai)
    : QAbstractListModel(pai), relogio_(relogio) {}

void ModeloConversas::definirConversas(QList<Conversa> conversas) {
  const bool mesmas = std::equal(
      todas_.cbegin(), todas_.cend(), conversas.cbegin(), conversas.cend(),
      [](const Conversa& a, const Conversa& b) { return a.id == b.id && a.nome == b.nome; });
  if (mesmas) {
    // The same lines with newer counts or previews: the list keeps its scroll and current line.
    todas_ = std::move(conversas);
    if (!visiveis_.isEmpty()) Q_EMIT dataChanged(index(0), index(int(visiveis_.size()) - 1));
    return;
  }
  beginResetModel();
  todas_ = std::move(conversas);
  filtrar();
  endResetModel();
}

void ModeloConversas::definirBusca(const QString& texto) {
  const QString busca = texto.trimmed().toLower();
  if (busca == busca_) return;
  beginResetModel();
  busca_ = busca;
  filtrar();
  endResetModel();
}

void ModeloConversas::definirAberta(const std::optional<QString>& id) {
  if (id == aberta_) return;
  aberta_ = id;
  if (!visiveis_.isEmpty())
    Q_EMIT dataChanged(index(0), index(int(visiveis_.size()) - 1), {SelecionadaRole});
}

void ModeloConversas::definirApresentando(bool sim) {
  if (sim == apresentando_) return;
  apresentando_ = sim;
  if (!visiveis_.isEmpty())
    Q_EMIT dataChanged(index(0), index(int(visiveis_.size()) - 1),
                       {SubtituloRole, Qt::AccessibleTextRole});
}

void ModeloConversas::filtrar() {
  visiveis_.clear();
  for (int i = 0; i < todas_.size(); ++i)
    if (todas_.at(i).nome.toLower().contains(busca_)) visiveis_.append(i);
}

int ModeloConversas::rowCount(const QModelIndex& pai) const {
  return pai.isValid() ? 0 : int(visiveis_.size());
}

QVariant ModeloConversas::data(const QModelIndex& indice, int papel) const {
  if (!checkIndex(indice, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
    return {};
  const Conversa& c = conversa(indice.row());
  const auto subtitulo = [&] {
    if (apresentando_) return QStringLiteral("Mensagem privada");
    return c.previa.value_or(QStringLiteral("Conversa privada"));
  };
  switch (papel) {
    case NomeRole:
      return c.nome;
    case AvatarRole:
      return c.avatar.value_or(QString());
    case PresencaRole:
      return c.presenca;
    case QuandoRole:
      return quando(c.ultimaEm, relogio_.agora());
    case SubtituloRole:
      return subtitulo();
    case NaoLidasRole:
      return c.naoLidas;
    case SelecionadaRole:
      return aberta_ && *aberta_ == c.id;
    case Qt::AccessibleTextRole: {
      QString t = c.nome + QStringLiteral(", ") + subtitulo();
      if (c.naoLidas > 0) t += QStringLiteral(", %1 não lidas").arg(c.naoLidas);
      return t;
    }
    default:
      return {};
  }
}

namespace {

constexpr int kLimiteEstreito = 730;
constexpr int kListaMinima = 290;
constexpr int kListaMaxima = 400;
constexpr int kAlturaConversa = 64;
constexpr double kRaioConversa = 18;

// One conversation line: avatar with its presence dot, name and time, the preview, the count.
class LinhaConversa final : public LinhaComAvatar {
public:
  LinhaConversa(QListView* lista, visual::Imagens& imagens)
      : LinhaComAvatar(lista, imagens, kAlturaConversa) {}

  void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const override {
    const tema::Tema t = visual::temaAtual(lista_);
    const tema::Lume l = tema::Lume::de(lista_);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(o.rect).adjusted(0, 2, 0, -2);
    p->setPen(Qt::NoPen);
    if (i.data(ModeloConversas::SelecionadaRole).toBool()) {
      p->setBrush(l.campo);
      p->drawRoundedRect(r, tema::medida::raioCampo, tema::medida::raioCampo);
    } else if (o.state & QStyle::State_MouseOver) {
      QColor fundo = t.esquema.onSurface;
      fundo.setAlphaF(0.06);
      p->setBrush(fundo);
      p->drawRoundedRect(r, tema::medida::raioCampo, tema::medida::raioCampo);
    }

    const QString nome = i.data(ModeloConversas::NomeRole).toString();
    const QRectF circulo(r.left() + 10, r.center().y() - kRaioConversa, 2 * kRaioConversa,
                         2 * kRaioConversa);
    desenharAvatar(p, circulo, nome, i.data(ModeloConversas::AvatarRole).toString(), imagens_);
    const double ponto = visual::Avatar::diametroDoPonto(kRaioConversa);
    const double anel = visual::Avatar::larguraDoAnel(kRaioConversa);
    const QRectF marca(circulo.right() - ponto, circulo.bottom() - ponto, ponto, ponto);
    p->setPen(QPen(l.painel, anel));
    p->setBrush(visual::corDaPresenca(i.data(ModeloConversas::PresencaRole).toString()));
    p->drawEllipse(marca);

    const qint64 naoLidas = i.data(ModeloConversas::NaoLidasRole).toLongLong();
    const bool destaque = naoLidas >= 1;
    const double x = circulo.right() + 12;
    double direita = r.right() - 10;

    const QFont fQuando = visual::fonte(12);
    const QFontMetricsF mQuando(fQuando);
    const QString tempo = i.data(ModeloConversas::QuandoRole).toString();
    QFont fNome = visual::fonte(visual::Texto::corpoGrande);
    fNome.setWeight(destaque ? QFont::Bold : QFont::Medium);
    const QFontMetricsF mNome(fNome);
    QFont fSub = visual::fonte(visual::Texto::corpoMedio);
    fSub.setWeight(destaque ? QFont::DemiBold : QFont::Normal);
    const QFontMetricsF mSub(fSub);
    const double alto = mNome.height() + 2 + mSub.height();
    const double y = r.center().y() - alto / 2;

    // The count badge, at the end of the subtitle line.
    double fimSub = direita;
    if (destaque) {
      const QFont fSelo = visual::fonte(11, 700);
      const QFontMetricsF mSelo(fSelo);
      const QString n = naoLidas > 99 ? QStringLiteral("99+") : QString::number(naoLidas);
      const double h = mSelo.height() + 2;
      const double w = std::max(h, mSelo.horizontalAdvance(n) + 10);
      const QRectF selo(direita - w, y + mNome.height() + 2 + (mSub.height() - h) / 2, w, h);
      p->setPen(Qt::NoPen);
      p->setBrush(l.destaque);
      p->drawRoundedRect(selo, h / 2, h / 2);
      p->setFont(fSelo);
      p->setPen(l.sobreDestaque);
      p->drawText(selo, Qt::AlignCenter, n);
      fimSub = selo.left() - 8;
    }

    const double larguraTempo = tempo.isEmpty() ? 0 : mQuando.horizontalAdvance(tempo);
    if (!tempo.isEmpty()) {
      p->setFont(fQuando);
      p->setPen(l.textoSuave);
      p->drawText(QRectF(direita - larguraTempo, y, larguraTempo, mNome.height()),
                  Qt::AlignRight | Qt::AlignVCenter, tempo);
      direita -= larguraTempo + 8;
    }
    p->setFont(fNome);
    p->setPen(t.esquema.onSurface);
    p->drawText(QRectF(x, y, std::max(0.0, direita - x), mNome.height()),
                Qt::AlignLeft | Qt::AlignVCenter,
                mNome.elidedText(nome, Qt::ElideRight, std::max(0.0, direita - x)));
    p->setFont(fSub);
    p->setPen(destaque ? t.esquema.onSurface : l.textoSuave);
    const QString sub = i.data(ModeloConversas::SubtituloRole).toString().simplified();
    p->drawText(QRectF(x, y + mNome.height() + 2, std::max(0.0, fimSub - x), mSub.height()),
                Qt::AlignLeft | Qt::AlignVCenter,
                mSub.elidedText(sub, Qt::ElideRight, std::max(0.0, fimSub - x)));
    p->restore();
  }
};

// The list panel, on Lume's painel.
class PainelLista final : public QWidget {
public:
  using QWidget::QWidget;

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), tema::Lume::de(this).painel);
  }
};

QLabel* texto(const QString& t, visual::Texto estilo, QWidget* pai = nullptr) {
  auto* l = new QLabel(t, pai);
  l->setTextFormat(Qt::PlainText);
  visual::definirTexto(l, estilo);
  return l;
}

// POST /api/channels/{id}/read with the last message shown.
nucleo::Tarefa<QJsonObject> marcarLida(const Api& api, const QString& conversa,
                                       const QString& mensagem) {
  return api.post(QStringLiteral("/api/channels/") + segmento(conversa) + QStringLiteral("/read"),
                  QJsonObject{{QStringLiteral("message_id"), mensagem}});
}

// Counts the handling of one of the chat's signals, which must not delete the chat.
class Dentro {
public:
  explicit Dentro(int& n) : n_(n) { ++n_; }
  ~Dentro() { --n_; }
  Dentro(const Dentro&) = delete;
  Dentro& operator=(const Dentro&) = delete;

private:
  int& n_;
};

QWidget* chatPadrao(Contexto& contexto, CanaisApi canais, Canal canal, Eventos* eventos,
                    Rascunhos& rascunhos) {
  return new ChatCanal(contexto, std::move(canais), std::move(canal), ChatCanal::Tipo::conversa,
                       eventos, rascunhos);
}

} // namespace

Mensagens::Mensagens(Contexto& contexto, Entradas entradas, QWidget* pai, FabricaDeChat fabrica)
    : QWidget(pai),
      contexto_(contexto),
      e_(std::move(entradas)),
      fabrica_(fabrica ? std::move(fabrica) : FabricaDeChat(chatPadrao)) {
  setObjectName(QStringLiteral("mensagens"));
  montar();
  modelo_->definirConversas(e_.conversas);
  modelo_->definirAberta(e_.aberta ? std::optional<QString>(e_.aberta->id) : std::nullopt);
  modelo_->definirApresentando(e_.apresentando);
  areaLista_->setCurrentIndex(modelo_->rowCount() == 0 ? 1 : 0);
  abrirChat();
  dispor();
  focarChat();
}

Mensagens::~Mensagens() = default;

void Mensagens::focarChat() {
  if (!focarChat_) return;
  focarChat_ = false;
  // A conversation just opened: the cursor goes where the person writes (in the narrow layout
  // the list that had it is gone).
  if (auto* c = qobject_cast<ChatCanal*>(chat_.data()); c && c->compositor()->isEnabled())
    c->compositor()->setFocus(Qt::OtherFocusReason);
}

void Mensagens::montar() {
  const tema::Lume l = tema::Lume::de(this);
  const tema::Tema t = visual::temaAtual(this);
  auto* h = new QHBoxLayout(this);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(0);

  // The list.
  lista_ = new PainelLista(this);
  lista_->setObjectName(QStringLiteral("mensagens-lista"));
  auto* v = new QVBoxLayout(lista_);
  v->setContentsMargins(12, 12, 12, 12);
  v->setSpacing(0);
  auto* topo = new QHBoxLayout;
  topo->addWidget(texto(QStringLiteral("Mensagens"), visual::Texto::tituloGrande), 1);
  auto* nova = new QToolButton;
  nova->setIcon(visual::icone(QStringLiteral("add"), t.esquema.onSurfaceVariant));
  nova->setToolTip(QStringLiteral("Nova conversa"));
  nova->setAccessibleName(QStringLiteral("Nova conversa"));
  connect(nova, &QToolButton::clicked, this, [this] {
    if (e_.novaConversa) e_.novaConversa();
  });
  topo->addWidget(nova);
  v->addLayout(topo);
  v->addSpacing(8);
  busca_ = new QLineEdit;
  busca_->setPlaceholderText(QStringLiteral("Buscar conversa"));
  busca_->setAccessibleName(QStringLiteral("Buscar conversa"));
  busca_->addAction(visual::icone(QStringLiteral("search"), t.esquema.onSurfaceVariant),
                    QLineEdit::LeadingPosition);
  v->addWidget(busca_);
  v->addSpacing(12);

  areaLista_ = new QStackedWidget;
  modelo_ = new ModeloConversas(contexto_.relogio, this);
  vistaLista_ = new QListView;
  vistaLista_->setModel(modelo_);
  vistaLista_->setItemDelegate(new LinhaConversa(vistaLista_, contexto_.imagens));
  vistaLista_->setUniformItemSizes(true);
  vistaLista_->setMouseTracking(true);
  vistaLista_->setFrameShape(QFrame::NoFrame);
  vistaLista_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  vistaLista_->setSelectionMode(QAbstractItemView::NoSelection);
  vistaLista_->setAccessibleName(QStringLiteral("Conversas"));
  vistaLista_->setAutoFillBackground(false);
  vistaLista_->viewport()->setAutoFillBackground(false);
  const auto tocar = [this](const QModelIndex& i) {
    if (!i.isValid() || !e_.conversar) return;
    e_.conversar(modelo_->conversa(i.row()));
  };
  connect(vistaLista_, &QListView::clicked, this, tocar);
  connect(vistaLista_, &QListView::activated, this, tocar);
  auto* semConversas = new QWidget;
  auto* sv = new QVBoxLayout(semConversas);
  auto* escolher = new QPushButton(QStringLiteral("Escolher colega"));
  escolher->setProperty("botao", QStringLiteral("texto"));
  connect(escolher, &QPushButton::clicked, this, [this] {
    if (e_.novaConversa) e_.novaConversa();
  });
  sv->addStretch(1);
  sv->addWidget(escolher, 0, Qt::AlignHCenter);
  sv->addStretch(1);
  areaLista_->addWidget(vistaLista_);  // 0
  areaLista_->addWidget(semConversas); // 1
  v->addWidget(areaLista_, 1);
  connect(busca_, &QLineEdit::textChanged, this, [this](const QString& texto) {
    modelo_->definirBusca(texto);
    areaLista_->setCurrentIndex(modelo_->rowCount() == 0 ? 1 : 0);
  });
  h->addWidget(lista_);

  // The open conversation.
  conversa_ = new QWidget(this);
  conversa_->setObjectName(QStringLiteral("mensagens-conversa"));
  auto* cv = new QVBoxLayout(conversa_);
  cv->setContentsMargins(0, 0, 0, 0);
  cv->setSpacing(0);
  auto* cabecalho = new QHBoxLayout;
  cabecalho->setContentsMargins(16, 10, 16, 10);
  cabecalho->setSpacing(12);
  voltar_ = new QToolButton;
  voltar_->setIcon(visual::icone(QStringLiteral("arrow_back"), t.esquema.onSurfaceVariant));
  voltar_->setToolTip(QStringLiteral("Voltar"));
  voltar_->setAccessibleName(QStringLiteral("Voltar"));
  connect(voltar_, &QToolButton::clicked, this, [this] {
    if (e_.conversar) e_.conversar(std::nullopt);
  });
  cabecalho->addWidget(voltar_);
  avatar_ = new visual::Avatar(QString(), QString(), 18);
  cabecalho->addWidget(avatar_);
  auto* nomes = new QVBoxLayout;
  nomes->setSpacing(0);
  nome_ = texto(QString(), visual::Texto::tituloMedio);
  presenca_ = texto(QString(), visual::Texto::corpoPequeno);
  presenca_->setProperty("tom", QStringLiteral("suave"));
  nomes->addWidget(nome_);
  nomes->addWidget(presenca_);
  cabecalho->addLayout(nomes, 1);
  cv->addLayout(cabecalho);
  auto* divisor = new QFrame;
  divisor->setFrameShape(QFrame::HLine);
  divisor->setProperty("superficie", QStringLiteral("divisor"));
  cv->addWidget(divisor);
  corpoConversa_ = new QWidget;
  auto* corpo = new QVBoxLayout(corpoConversa_);
  corpo->setContentsMargins(0, 0, 0, 0);
  cv->addWidget(corpoConversa_, 1);
  h->addWidget(conversa_, 1);

  // Nothing open.
  vazio_ = new QWidget(this);
  vazio_->setObjectName(QStringLiteral("mensagens-vazio"));
  auto* vv = new QVBoxLayout(vazio_);
  vv->setSpacing(8);
  vv->addStretch(1);
  auto* icone = new QLabel;
  icone->setPixmap(
      visual::pixmapIcone(QStringLiteral("forum"), l.destaque, 40, devicePixelRatioF()));
  icone->setAlignment(Qt::AlignCenter);
  vv->addWidget(icone);
  auto* titulo = texto(QStringLiteral("Suas conversas privadas"), visual::Texto::tituloGrande);
  titulo->setAlignment(Qt::AlignCenter);
  vv->addWidget(titulo);
  auto* dica = texto(QStringLiteral("Escolha uma conversa ao lado ou comece uma nova."),
                     visual::Texto::corpoMedio);
  dica->setProperty("tom", QStringLiteral("suave"));
  dica->setAlignment(Qt::AlignCenter);
  dica->setWordWrap(true);
  vv->addWidget(dica);
  vv->addSpacing(8);
  auto* iniciar = new QPushButton(QStringLiteral("Iniciar conversa"));
  iniciar->setIcon(visual::icone(QStringLiteral("chat"), l.sobreDestaque));
  connect(iniciar, &QPushButton::clicked, this, [this] {
    if (e_.novaConversa) e_.novaConversa();
  });
  vv->addWidget(iniciar, 0, Qt::AlignHCenter);
  vv->addStretch(1);
  h->addWidget(vazio_, 1);

  areaLista_->setCurrentIndex(modelo_->rowCount() == 0 ? 1 : 0);
}

void Mensagens::definirConversas(QList<Conversa> conversas, std::optional<Conversa> aberta) {
  e_.conversas = conversas;
  e_.aberta = std::move(aberta);
  modelo_->definirConversas(std::move(conversas));
  modelo_->definirAberta(e_.aberta ? std::optional<QString>(e_.aberta->id) : std::nullopt);
  areaLista_->setCurrentIndex(modelo_->rowCount() == 0 ? 1 : 0);
  abrirChat();
  dispor();
  focarChat();
  // The chat stays, so no load of its own follows this catalog: messages it already shows that
  // the catalog still counts unread are marked now, once per last message.
  if (!chat_ || !e_.aberta || !ultimaMostrada_ || ultimaMostrada_ == lidaPeloCatalogo_) return;
  const QString id = e_.aberta->id;
  const bool naoLida = std::any_of(e_.conversas.cbegin(), e_.conversas.cend(),
                                   [&](const Conversa& c) { return c.id == id && c.naoLidas > 0; });
  if (!naoLida) return;
  lidaPeloCatalogo_ = ultimaMostrada_;
  nucleo::disparar(ler(id, *ultimaMostrada_));
}

void Mensagens::definirApresentando(bool sim) {
  e_.apresentando = sim;
  modelo_->definirApresentando(sim);
}

void Mensagens::soltarChat() {
  if (chat_) {
    corpoConversa_->layout()->removeWidget(chat_);
    if (dentroDoChat_ > 0) {
      chat_->hide();
      chat_->deleteLater();
    } else {
      delete chat_.data();
    }
  }
  chat_ = nullptr;
  chatDe_.reset();
  ultimaMostrada_.reset();
  lidaPeloCatalogo_.reset();
}

void Mensagens::abrirChat() {
  const std::optional<QString> id =
      e_.aberta ? std::optional<QString>(e_.aberta->id) : std::nullopt;
  atualizarCabecalho();
  if (id == chatDe_ && (chat_ || !id)) return;
  // Another conversation: a fresh chat, identified by its id.
  // Later, not now: this may run inside one of the old chat's own signals.
  if (chat_) {
    chat_->hide();
    corpoConversa_->layout()->removeWidget(chat_);
    chat_->deleteLater();
  }
  chat_ = nullptr;
  chatDe_ = id;
  ultimaMostrada_.reset();
  lidaPeloCatalogo_.reset();
  if (!id || !e_.canais || !e_.rascunhos) return;
  const Canal canal(e_.aberta->id, e_.aberta->nome, Direitos(Direito::ler | Direito::escrever));
  QWidget* chat = fabrica_(contexto_, *e_.canais, canal, e_.eventos, *e_.rascunhos);
  chat_ = chat;
  focarChat_ = true;
  corpoConversa_->layout()->addWidget(chat);
  if (auto* c = qobject_cast<ChatCanal*>(chat)) {
    const QString& conversa = *id;
    connect(c, &ChatCanal::lida, this, [this, conversa](const QString& mensagem) {
      ultimaMostrada_ = mensagem;
      nucleo::disparar(ler(conversa, mensagem));
    });
    connect(c, &ChatCanal::enviada, this, [this, conversa](const Mensagem& m) {
      if (!e_.previa) return;
      const Dentro dentro(dentroDoChat_);
      for (const Conversa& x : std::as_const(e_.conversas))
        if (x.id == conversa) return e_.previa(x, m);
    });
    connect(c, &ChatCanal::falhou, this, [this](const ErroApi& erro) {
      const Dentro dentro(dentroDoChat_);
      if (e_.erro) e_.erro(erro);
    });
  }
}

void Mensagens::atualizarCabecalho() {
  if (!e_.aberta) return;
  const Conversa& c = *e_.aberta;
  avatar_->definirNome(c.nome);
  avatar_->definirUrl(c.avatar.value_or(QString()));
  avatar_->definirPresenca(c.presenca);
  nome_->setText(c.nome);
  const auto rotulo = c.presencaInformada ? rotuloDaPresenca(c.presenca) : std::optional<QString>();
  presenca_->setText(rotulo.value_or(QStringLiteral("Conversa privada")));
}

void Mensagens::dispor() {
  const int v = width();
  estreita_ = v < kLimiteEstreito;
  const bool aberta = e_.aberta.has_value();
  lista_->setVisible(!estreita_ || !aberta);
  if (estreita_) {
    lista_->setMinimumWidth(0);
    lista_->setMaximumWidth(QWIDGETSIZE_MAX);
  } else {
    lista_->setFixedWidth(std::clamp(int(0.3 * v), kListaMinima, kListaMaxima));
  }
  static_cast<QHBoxLayout*>(layout())->setStretchFactor(lista_, estreita_ ? 1 : 0);
  conversa_->setVisible(aberta);
  vazio_->setVisible(!aberta && !estreita_);
  voltar_->setVisible(estreita_);
  avatar_->setVisible(!estreita_);
}

void Mensagens::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  if ((e->size().width() < kLimiteEstreito) != estreita_ || e->oldSize().width() != width())
    dispor();
}

bool Mensagens::noTopo() const {
  if (!isVisible() || QApplication::activeModalWidget() || QApplication::activePopupWidget())
    return false;
  const QList<telas::Dialogo*> dialogos = window()->findChildren<telas::Dialogo*>();
  return std::none_of(dialogos.begin(), dialogos.end(),
                      [](const telas::Dialogo* d) { return d->isVisible() && !d->concluido(); });
}

nucleo::Tarefa<> Mensagens::ler(QString conversa, QString mensagem) {
  auto vivo = nucleo::guarda(this);
  if (!e_.aberta || e_.aberta->id != conversa || !noTopo()) co_return;
  if (lendo_.contains(conversa)) {
    // Shown while a mark is on its way: one more, up to the newest, follows it. Otherwise what
    // arrived meanwhile would stay counted unread under the person's eyes until the next load.
    depois_.insert(conversa, mensagem);
    co_return;
  }
  const bool naoLida =
      std::any_of(e_.conversas.cbegin(), e_.conversas.cend(),
                  [&](const Conversa& c) { return c.id == conversa && c.naoLidas > 0; });
  if (!naoLida || !e_.canais) co_return;
  lendo_.insert(conversa);
  const Api api = e_.canais->api();
  try {
    co_await comLimite(&api.relogio(), 15s, marcarLida(api, conversa, mensagem));
    if (vivo && e_.atualizarEquipe) e_.atualizarEquipe();
  } catch (const ErroApi& erro) {
    if (vivo && e_.erro) e_.erro(erro);
  } catch (const std::exception&) {
    // The next load of the chat tries again.
  }
  if (!vivo) co_return;
  lendo_.remove(conversa);
  const QString seguinte = depois_.take(conversa);
  if (!seguinte.isEmpty() && seguinte != mensagem) nucleo::disparar(ler(conversa, seguinte));
}

} // namespace canais
