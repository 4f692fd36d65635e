// The chat's message view over 100,000 messages, offscreen: opening at the bottom, scrolling to
// the top a page per frame, the memory per message, merging a page of 50 into the list; and, for
// comparison, a QListView with word-wrapped rows over the same texts.
#include <QAbstractListModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QListView>
#include <QScrollBar>

#include <malloc.h>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "canais/chat_mensagem.h"
#include "canais/chat_vista.h"
#include "nucleo/relogio.h"
#include "tema.h"
#include "visual/estilo.h"
#include "visual/imagens.h"

using canais::ListaMensagens;
using canais::Mensagem;

namespace {

// Takes five measurements one after another, each in its own scope with its own view, and prints
// them together at the end. Memory comes first, before the shared history in dados exists, so that
// its resident sizes compare an empty view with a filled one. The opening, scrolling and merging
// runs each load a list from dados, and the QListView reads the same data through a small model.
// Frames are painted with repaint, which draws at once, so the clocks include the painting.
constexpr int kMensagens = 100000;

// The second field of statm is the resident size in pages, counted here as 4 kB each: 25000 pages
// give 100000 kB.
long rssKb() {
  QFile f(QStringLiteral("/proc/self/statm"));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  const QList<QByteArray> c = f.readAll().split(' ');
  return c.value(1).toLong() * 4;
}

// Short, wrapping, mention, link and emoji texts give rows of different heights. historico picks
// with (k * 7) % 8, which visits all eight because 7 and 8 share no factor; a change in the number
// of phrases must be made there too.
const char* const kFrases[] = {
    "Bom dia, pessoal!",
    "Alguém revisou o cronograma novo que está na pasta do projeto?",
    "@Ana Souza pode conferir o relatório de vendas antes da reunião de sexta às 10h?",
    "Ok",
    "Subi a versão nova no servidor de testes; quem puder, dá uma olhada em "
    "https://exemplo.com/testes e me conta o que achou do fluxo de cadastro.",
    "Vou almoçar e volto em meia hora.",
    "Perfeito, obrigado 👍",
    "A reunião com o cliente foi remarcada para a semana que vem, por conta do feriado. "
    "Vou mandar o convite de novo com o horário atualizado e a pauta revisada.",
};
const char* const kAutores[] = {"Ana Souza", "Bruno Lima", "Carla Mendes", "Diego Rocha"};

// Pages of 1,000 read as the service's answers are read.
QList<Mensagem> historico(int n, int desde = 0) {
  QList<Mensagem> todas;
  todas.reserve(n);
  const qint64 inicio = QDateTime(QDate(2026, 1, 5), QTime(8, 0), Qt::UTC).toMSecsSinceEpoch();
  // The last page may be shorter: n = 2500 makes pages of 1000, 1000 and 500.
  for (int base = 0; base < n; base += 1000) {
    QJsonArray pagina;
    for (int i = base; i < std::min(n, base + 1000); ++i) {
      // The content depends on k alone, so a page made with desde repeats the same messages: desde
      // = 99990 starts at id 99991, as in the full history. Authors change every three messages.
      // The time offset is computed in qint64 because k * 97000 passes the int range after k =
      // 22139.
      const int k = desde + i;
      pagina.append(QJsonObject{
          {"id", QString::number(k + 1)},
          {"body", QString::fromUtf8(kFrases[(k * 7) % 8])},
          {"author", QString::fromUtf8(kAutores[(k / 3) % 4])},
          {"author_id", QString::number((k / 3) % 4 + 1)},
          {"avatar_url",
           QStringLiteral("https://exemplo.com/api/avatars/a") + QString::number((k / 3) % 4)},
          {"created_at", QDateTime::fromMSecsSinceEpoch(inicio + qint64(k) * 97000, Qt::UTC)
                             .toString(Qt::ISODateWithMs)},
          {"mine", (k / 3) % 4 == 0}});
    }
    todas.append(canais::PaginaMensagens::lerLista(pagina));
  }
  return todas;
}

double mediana(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// With p = 0.99 and 250 values the index is 247, from 247.5 cut down. The upper bound keeps p = 1
// inside the vector, and an empty one gives 0.
double percentil(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// A flat list with author and body as the text of each row. It keeps a reference and no copy, so
// the list passed in must outlive the model.
class Modelo : public QAbstractListModel {
public:
  explicit Modelo(const QList<Mensagem>& m) : m_(m) {}
  int rowCount(const QModelIndex& pai) const override { return pai.isValid() ? 0 : int(m_.size()); }
  QVariant data(const QModelIndex& i, int papel) const override {
    if (papel != Qt::DisplayRole) return {};
    const Mensagem& m = m_[i.row()];
    return QString(m.autor + u'\n' + m.corpo);
  }

private:
  const QList<Mensagem>& m_;
};

} // namespace

int main(int argc, char** argv) {
  // Must precede QApplication, which picks its platform plugin when constructed.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  visual::aplicarTema(tema::temaDe(tema::aparencia("sistema")));
  nucleo::RelogioManual relogio;
  // The avatar URLs point at a closed loopback port: the pictures fail and initials show.
  visual::Imagens imagens(relogio);

  // Memory: an empty view, then the same view with the whole history.
  long rssVazio = 0, rssCheio = 0;
  {
    auto lista = std::make_unique<ListaMensagens>();
    canais::VistaMensagens vista(imagens, canais::VistaMensagens::Estilo::canal);
    vista.resize(720, 640);
    vista.show();
    QApplication::processEvents();
    vista.definirLista(lista.get());
    // Painting the empty view first puts the cost of the window and its first paint into the
    // baseline, not into the messages.
    vista.viewport()->repaint();
    // Hands freed heap pages back to the system; without it, memory released by earlier work would
    // still count as resident. The second trim does the same for the JSON pages used to build the
    // history.
    malloc_trim(0);
    rssVazio = rssKb();
    lista->substituir(historico(kMensagens));
    vista.definirLista(lista.get());
    vista.viewport()->repaint();
    malloc_trim(0);
    rssCheio = rssKb();
  }

  const QList<Mensagem> dados = historico(kMensagens);

  // Open: from the page in memory to the first painted frame at the bottom.
  std::vector<double> aberturas;
  for (int r = 0; r < 5; ++r) {
    ListaMensagens lista;
    lista.substituir(dados);
    canais::VistaMensagens vista(imagens, canais::VistaMensagens::Estilo::canal);
    vista.resize(720, 640);
    vista.show();
    // The window is shown and its events handled before the clock starts, so only taking the list
    // and painting it are timed.
    QApplication::processEvents();
    const int antes = vista.construidas();
    QElapsedTimer t;
    t.start();
    vista.definirLista(&lista);
    vista.viewport()->repaint();
    aberturas.push_back(double(t.nsecsElapsed()) / 1e6);
    // An unchanged layout count means the time just taken covers no message layouts.
    if (vista.construidas() == antes) std::fprintf(stderr, "the view painted nothing\n");
  }

  // Scroll: a page per frame from the bottom to the top, painting each frame.
  std::vector<double> quadros;
  {
    ListaMensagens lista;
    lista.substituir(dados);
    canais::VistaMensagens vista(imagens, canais::VistaMensagens::Estilo::canal);
    vista.resize(720, 640);
    vista.definirLista(&lista);
    vista.show();
    QApplication::processEvents();
    // Paints the opening frame outside the clock, so the first measured frame is a scroll step
    // like the others.
    vista.viewport()->repaint();
    QScrollBar* b = vista.verticalScrollBar();
    const int passo = vista.viewport()->height();
    QElapsedTimer t;
    while (b->value() > 0) {
      t.start();
      // The scroll bar limits the value to its range, so a last step shorter than a page lands on
      // the top and ends the loop.
      b->setValue(b->value() - passo);
      vista.viewport()->repaint();
      quadros.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::fprintf(stderr, "scroll: %d layouts built\n", vista.construidas());
  }

  // Merge: a latest page of 50 (10 shown, 40 new) into 100,000, with the view updating.
  std::vector<double> mesclas;
  {
    ListaMensagens lista;
    lista.substituir(dados);
    canais::VistaMensagens vista(imagens, canais::VistaMensagens::Estilo::canal);
    vista.resize(720, 640);
    vista.definirLista(&lista);
    vista.show();
    vista.viewport()->repaint();
    for (int r = 0; r < 21; ++r) {
      const qsizetype n = lista.tamanho();
      // Built before the clock starts. With n = 100000 it holds ids 99991 to 100040: ten already
      // in the list and forty new. n is read again each round because the list grows.
      QList<Mensagem> pagina = historico(50, int(n) - 10);
      QElapsedTimer t;
      t.start();
      // The index returned by the merge goes straight to the view, and both calls are timed. The
      // result is in microseconds, unlike the milliseconds above.
      const qsizetype de = lista.mesclar(std::move(pagina));
      vista.mudou(de);
      mesclas.push_back(double(t.nsecsElapsed()) / 1e3);
    }
  }

  // The comparison: QListView with word-wrapped rows over the same texts.
  double lista = 0;
  {
    Modelo modelo(dados);
    QListView v;
    v.resize(720, 640);
    v.setWordWrap(true);
    // Rows may differ in height, so the view cannot take one row's size for all of them.
    v.setUniformItemSizes(false);
    v.setResizeMode(QListView::Adjust);
    QElapsedTimer t;
    t.start();
    v.setModel(&modelo);
    v.show();
    v.scrollToBottom();
    v.viewport()->repaint();
    lista = double(t.nsecsElapsed()) / 1e6;
  }

  std::printf("chat 100000 messages: open %.1f ms (median of 5; goal under 100 ms)\n",
              mediana(aberturas));
  std::printf(
      "chat scroll: p50 %.2f ms, p99 %.2f ms per frame (%zu frames bottom to top; goal "
      "p99 under 8 ms)\n",
      percentil(quadros, 0.5), percentil(quadros, 0.99), quadros.size());
  // A growth of 78125 kB over 100000 messages prints as 800 bytes each.
  std::printf(
      "chat memory: %.0f bytes per message (RSS growth over an empty chat; goal under "
      "1000)\n",
      double(rssCheio - rssVazio) * 1024.0 / kMensagens);
  std::printf("chat merge: 50 new into 100000 in %.0f us (median of 21; goal under 1000 us)\n",
              mediana(mesclas));
  std::printf("chat 100000 messages, QListView word-wrapped: open %.1f ms (for comparison)\n",
              lista);
  // The goals are only printed; missing one does not change the exit code.
  return 0;
}
