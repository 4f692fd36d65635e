#pragma once
// The painted message list of the chat: one scroll view over the message values, never a widget
// per message. Text is laid out per (message, width) on demand and cached near the viewport;
// row heights start as estimates and are corrected as rows are laid out (a Fenwick tree keeps
// the prefix sums); the scroll holds the bottom, or the message at the top, when older pages
// arrive or heights change.
#include <QAbstractScrollArea>
#include <QCache>
#include <QDate>
#include <QHash>
#include <QSet>
#include <QUrl>

#include <memory>
#include <optional>
#include <vector>

#include "canais/chat_mensagem.h"

class QTextLayout;

namespace visual {
class Animacao;
class Imagens;
} // namespace visual

namespace canais {

// Prefix sums of row heights with O(log n) update and search.
class Alturas {
public:
  void reconstruir(const std::vector<int>& alturas);
  void mudar(qsizetype i, int delta);
  // Sum of the first n heights.
  qint64 soma(qsizetype n) const;
  qint64 total() const { return soma(qsizetype(arvore_.size())); }
  // The row holding offset y (the last row for y past the end).
  qsizetype em(qint64 y) const;
  qsizetype tamanho() const { return qsizetype(arvore_.size()); }

private:
  std::vector<qint64> arvore_;
};

class VistaMensagens : public QAbstractScrollArea {
  Q_OBJECT
public:
  enum class Estilo { canal, bolha };
  VistaMensagens(visual::Imagens& imagens, Estilo estilo, QWidget* pai = nullptr);
  ~VistaMensagens() override;

  // The list shown (held, not copied; call mudou after each change). Null shows nothing.
  void definirLista(const ListaMensagens* lista);
  // After the list changed: its messages from de onwards are new or changed, and naFrente were
  // put in front of it (an older page). The view keeps its bottom or its top message in place.
  void mudou(qsizetype de, qsizetype naFrente = 0);
  // Messages that enter with the short fade and slide (new ones from someone, one's own sent).
  void animarEntrada(const QSet<QString>& ids);
  // The "Carregar mensagens anteriores" entry at the top, and whether a page is loading.
  void definirAnteriores(bool mostrar, bool carregando);
  void definirHoje(QDate hoje);

  void rolarParaFim();
  bool noFim() const;
  // The selected text (Ctrl+C copies it).
  QString selecionado() const;
  void selecionarTudo();
  // The message the keyboard is on (-1 when none).
  qsizetype atual() const { return atual_; }
  void definirAtual(qsizetype i);

  // Geometry in viewport coordinates, for tests and accessibility.
  QRect retangulo(qsizetype i) const;
  // The message under a viewport point, or -1.
  qsizetype em(QPoint p) const;
  // The visible messages, first and last (-1, -1 when none).
  std::pair<qsizetype, qsizetype> visiveis() const;
  // How many text layouts are held now, and how many were built so far.
  int disposicoes() const;
  int construidas() const { return construidas_; }
  // The accessible description of a message: author, time, text, files.
  QString descricao(qsizetype i) const;
  QRect retanguloAnteriores() const;

Q_SIGNALS:
  void pedirAnteriores();
  void abrirLink(const QUrl& url);
  void salvarAnexo(const canais::Anexo& anexo);

protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void scrollContentsBy(int dx, int dy) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  bool viewportEvent(QEvent* e) override;
  void changeEvent(QEvent* e) override;

private:
  struct Disposicao;
  struct Ponto {
    qsizetype mensagem = -1;
    int posicao = 0;
    auto operator<=>(const Ponto&) const = default;
  };

  int largura() const;
  int topo() const; // height above the first message (margin and the older-pages entry)
  void medir();
  int estimar(qsizetype i) const;
  void estimarTudo();
  Disposicao& dispor(qsizetype i) const;
  // Lays out the rows in view and corrects their heights, holding the anchor.
  void corrigirVisiveis();
  void guardarAncora();
  int separadorDe(qsizetype i) const;
  void aplicarAncora();
  void ajustarBarra();
  qint64 yDe(qsizetype i) const;
  std::optional<Ponto> pontoEm(QPoint p) const;
  std::optional<QUrl> linkEm(QPoint p) const;
  std::optional<Anexo> anexoEm(QPoint p) const;
  void anunciarAtual();

  visual::Imagens& imagens_;
  Estilo estilo_;
  const ListaMensagens* lista_ = nullptr;
  std::vector<Linha> linhas_;
  std::vector<int> alturas_;
  std::vector<bool> medidas_; // height known from a layout, not an estimate
  Alturas somas_;
  mutable QCache<QString, Disposicao> cache_;
  mutable int construidas_ = 0;
  int larguraCache_ = -1;
  // What the estimates need, measured once per width and font.
  struct Metricas {
    int altura = 16, linha = 20, caractere = 7, porLinha = 60;
  } metricas_;
  QDate hoje_;
  bool anteriores_ = false;
  bool carregandoAnteriores_ = false;

  // The anchor: at the bottom, or the message at the viewport's top and the offset into it.
  bool ancoraFim_ = true;
  QString ancoraId_;
  qint64 ancoraDesvio_ = 0;
  bool ajustando_ = false;

  std::optional<Ponto> selInicio_, selFim_;
  bool arrastando_ = false;
  QPoint pressionado_;
  qsizetype atual_ = -1;
  bool focoPorTeclado_ = false; // the focus ring shows only for the keyboard

  QSet<QString> entrando_;
  double entrada_ = 1;
  visual::Animacao* animacao_ = nullptr;
  QSet<QUrl> pedidas_;
};

} // namespace canais
