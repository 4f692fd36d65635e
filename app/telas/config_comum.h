#pragma once
// The small pieces every screen uses the same way: the short notice at the bottom of the window,
// copy to clipboard, the confirmation dialog, the one-field text prompt and the blocks of the
// settings pages. The date formats are in the core (nucleo/datas), the badge in visual/selos.
#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QMargins>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

#include "nucleo/relogio.h"
#include "nucleo/tarefa.h"

class QPushButton;
class QVBoxLayout;
class QHBoxLayout;
class QScrollArea;
class QLineEdit;

namespace visual {
class Selo;
}

namespace telas {

// Hides the notice shown in the window of contexto, if any, and shows a floating notice with the
// text at the bottom of that window, 460 wide, for 4 seconds.
void avisar(QWidget* contexto, const QString& texto,
            nucleo::Relogio& relogio = nucleo::Relogio::real());
// The notice shown now in the window of contexto, or null.
QWidget* avisoAtual(QWidget* contexto);

// Puts the text on the clipboard, then shows the notice when contexto is still there.
void copiar(QWidget* contexto, const QString& texto, const QString& aviso,
            nucleo::Relogio& relogio = nucleo::Relogio::real());

// A modal dialog drawn inside the window of its context, over a scrim: panel in painel, radius
// 20, a title, content and the actions at the bottom right. Escape, a click on the scrim or the
// window going away end it with Dialogo::dispensado. Open it with abrir() and await aguardar().
class Dialogo : public QWidget {
  Q_OBJECT
public:
  static constexpr int dispensado = -1;
  enum class Acao { texto, cheia, perigo, contorno };

  explicit Dialogo(QWidget* contexto, const QString& titulo, int larguraConteudo = 420);
  ~Dialogo() override;

  // The layout of the content, between the title and the actions.
  QVBoxLayout* conteudo() const { return conteudo_; }
  // Adds an action button (in order, left to right); pressing it ends the dialog with resultado.
  QPushButton* adicionarAcao(const QString& rotulo, Acao tipo, int resultado);
  // An action button that does not end the dialog by itself (one that sends a request first).
  QPushButton* adicionarBotao(const QString& rotulo, Acao tipo);
  QLabel* titulo() const { return titulo_; }

  // The widget that takes the keyboard when the dialog opens (else the first field, else the
  // last action).
  void focarAoAbrir(QWidget* alvo) { focoInicial_ = alvo; }
  // Whether a click on the scrim ends the dialog (true by default).
  void definirFecharAoClicarFora(bool sim) { fecharFora_ = sim; }
  // While set, neither Escape nor the scrim ends the dialog (a request that must finish).
  void definirTravado(bool sim) { travado_ = sim; }

  void abrir();
  // Ends the dialog with a result (once; later calls do nothing).
  void concluir(int resultado);
  bool concluido() const { return concluido_; }

Q_SIGNALS:
  void terminou(int resultado);

protected:
  void paintEvent(QPaintEvent*) override;
  void keyPressEvent(QKeyEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  bool eventFilter(QObject* alvo, QEvent* evento) override;

private:
  void posicionar();
  void focoMudou(QWidget* antes, QWidget* agora);
  QWidget* painel_;
  QLabel* titulo_;
  QVBoxLayout* conteudo_;
  QHBoxLayout* acoes_;
  QPointer<QWidget> focoAnterior_;
  QPointer<QWidget> focoInicial_;
  bool concluido_ = false;
  bool fecharFora_ = true;
  bool travado_ = false;
};

// Waits for the dialog to end and gives its result (Dialogo::dispensado when it was dismissed or
// destroyed). The dialog deletes itself after ending.
nucleo::Tarefa<int> aguardar(Dialogo* dialogo);

// Asks to confirm. True only when the confirm button is pressed. With perigo the confirm button
// is drawn in the error colours.
nucleo::Tarefa<bool> confirmar(QWidget* contexto, QString rotuloConfirmar, QString mensagem,
                               QString titulo, bool perigo = false);

struct OpcoesTexto {
  QString acao = QStringLiteral("Salvar");
  std::optional<QString> ajuda;
  QString inicial;
};
// Asks for one line of text. The text as typed (not trimmed), or none when cancelled.
nucleo::Tarefa<std::optional<QString>> pedirTexto(QWidget* contexto, QString rotulo, QString titulo,
                                                  OpcoesTexto opcoes = {});

// A vertically scrolling settings page: insets 40 / 36 / 40 / 48, the title (small headline,
// weight 700), 6, the subtitle (medium body, secondary colour), 24, then the blocks.
class PaginaConfig : public QWidget {
  Q_OBJECT
public:
  PaginaConfig(const QString& titulo, const QString& subtitulo, QWidget* pai = nullptr);
  void adicionar(QWidget* bloco);
  // The layout the blocks go into (for spacing or stretch).
  QVBoxLayout* blocos() const { return blocos_; }
  QScrollArea* rolagem() const { return rolagem_; }

private:
  QScrollArea* rolagem_;
  QVBoxLayout* blocos_;
};

// A block title: upper case, size 12, weight 700, letter spacing 0.6, secondary colour, with the
// given space above (0 for the first block, 28 for the others) and 10 below.
class TituloBloco : public QWidget {
  Q_OBJECT
public:
  explicit TituloBloco(const QString& titulo, int espacoAcima = 28, QWidget* pai = nullptr);
  QLabel* rotulo() const { return rotulo_; }

private:
  QLabel* rotulo_;
};

// The content inside the padding, on a card of radius 12 with a 1-wide outline-variant border,
// clipped to its shape; background the given colour, else the low surface container.
class Cartao : public QWidget {
  Q_OBJECT
public:
  explicit Cartao(QWidget* conteudo, QMargins preenchimento = QMargins(16, 16, 16, 16),
                  std::optional<QColor> fundo = std::nullopt, QWidget* pai = nullptr);
  QWidget* conteudo() const { return conteudo_; }
  void definirFundo(std::optional<QColor> fundo);

protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

private:
  QWidget* conteudo_;
  std::optional<QColor> fundo_;
};

// An information row: the upper-case label over the selectable value (and the tag after it), the
// trailing control on the right.
class LinhaInfo : public QWidget {
  Q_OBJECT
public:
  LinhaInfo(const QString& rotulo, const QString& valor, QWidget* controle = nullptr,
            visual::Selo* selo = nullptr, QWidget* pai = nullptr);
  void definirValor(const QString& valor);
  QLabel* valor() const { return valor_; }

private:
  QLabel* valor_;
};

} // namespace telas
