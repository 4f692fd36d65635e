// The team view with a company of 2,000 channels: from a changed catalog to the painted frame
// (chips measured again, the view laid out and painted), and a reload that changed nothing
// (which must neither measure nor lay out). Medians of repeated runs, offscreen.
#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "apoio/contexto_teste.h"
#include "canais/equipe.h"
#include "canais/voz.h"
#include "nucleo/relogio.h"
#include "plataforma/armazem.h"
#include "plataforma/cofre.h"
#include "preferencias.h"
#include "sessao.h"
#include "tema.h"
#include "visual/estilo.h"

namespace {

// Generates catalog answers that differ in a single channel name and applies them to a real Equipe
// view in an offscreen window. The first measurement switches between two variants and times each
// change up to the painted frame. The second applies an equal catalog over and over and compares
// the view's measuring and layout counters from before and after. The order matters: the switching
// ends on the variant that the second part repeats. Only the counters decide the exit code, not
// the times.
QJsonObject resposta(int canais, int variante) {
  QJsonArray texto, voz;
  // A hundred of the channels are voice rooms, so 2000 gives 1900 text channels here. Only channel
  // 7 carries the variant: "canal-7-1" against "canal-7-2", while the other names end in "-0".
  for (int i = 0; i < canais - 100; ++i)
    texto.append(QJsonObject{
        {QStringLiteral("id"), QStringLiteral("c%1").arg(i)},
        {QStringLiteral("name"), QStringLiteral("canal-%1-%2").arg(i).arg(i == 7 ? variante : 0)},
        {QStringLiteral("restricted"), i % 7 == 0},
        {QStringLiteral("can"), i % 5 == 0
                                    ? QJsonArray{QStringLiteral("read")}
                                    : QJsonArray{QStringLiteral("read"), QStringLiteral("write")}},
        {QStringLiteral("preview"), QStringLiteral("Última mensagem do canal %1").arg(i)}});
  for (int i = 0; i < 100; ++i)
    voz.append(QJsonObject{
        {QStringLiteral("id"), QStringLiteral("v%1").arg(i)},
        {QStringLiteral("name"), QStringLiteral("Sala %1").arg(i)},
        {QStringLiteral("can"), QJsonArray{QStringLiteral("join"), QStringLiteral("speak")}},
        {QStringLiteral("participant_count"), i % 3},
        {QStringLiteral("participants"),
         QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("Ana")}}}}});
  return {{QStringLiteral("id"), QStringLiteral("empresa")},
          {QStringLiteral("channels_version"), 2},
          {QStringLiteral("channels"), texto},
          {QStringLiteral("voice_channels"), voz},
          {QStringLiteral("access_options"),
           QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("todos")},
                                  {QStringLiteral("name"), QStringLiteral("Todos")}}}},
          {QStringLiteral("can_create"), QJsonArray{QStringLiteral("text")}},
          {QStringLiteral("dms"), QJsonArray{}},
          {QStringLiteral("notifications"), QJsonArray{}}};
}

// Passes the round number to f so that it can alternate its input. The middle of the sorted times
// is index 15 for 31 rounds and 100 for 201. rodadas must be at least 1.
template <class F>
double mediana(F&& f, int rodadas) {
  std::vector<double> us;
  for (int i = 0; i < rodadas; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    f(i);
    us.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(us.begin(), us.end());
  return us[us.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
  // Must be set before QApplication is constructed, which is when the platform plugin is chosen.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  visual::aplicarTema(tema::temaDe(tema::aparencia(QStringLiteral("papel"))));
  plataforma::ArmazemMemoria armazem;
  plataforma::CofreMemoria cofre;
  nucleo::RelogioManual relogio;
  Preferencias prefs(&armazem);
  // Nothing listens there: the view's own first load fails at once and the bench applies the
  // catalogs itself.
  Sessao sessao(&armazem, &cofre, QStringLiteral("http://127.0.0.1:9"), &relogio, nullptr);
  apoio::ContextoTeste ctx(sessao, prefs, relogio);
  const canais::CanaisApi api(
      Api(QStringLiteral("http://127.0.0.1:9"), QStringLiteral("t"), &relogio),
      QStringLiteral("empresa"));
  canais::Voz voz(api);
  QWidget janela;
  auto* l = new QVBoxLayout(&janela);
  l->setContentsMargins(0, 0, 0, 0);
  auto* equipe = new canais::Equipe(ctx.contexto, api, voz);
  canais::Equipe::Entradas e;
  e.inicio = false;
  equipe->definir(e);
  l->addWidget(equipe);
  janela.resize(1280, 800);
  janela.show();
  QApplication::processEvents();

  // The catalogs are read before any clock starts, so parsing is not part of the frame time. The
  // dereference relies on ler accepting these answers.
  const canais::Catalogo a = *canais::Catalogo::ler(resposta(2000, 1));
  const canais::Catalogo b = *canais::Catalogo::ler(resposta(2000, 2));
  // The first catalog is applied and painted outside the measurement, so filling the empty view is
  // not counted as a change.
  equipe->aplicar(a);
  QApplication::processEvents();
  janela.repaint();

  const double quadro = mediana(
      [&](int i) {
        // The view shows a at this point, so round 0 applies b and every round brings a real
        // change. Round 30 is even and leaves b shown.
        equipe->aplicar(i % 2 ? a : b);
        // Delivers the layout requests posted by the change; repaint then draws at once without
        // waiting for a paint event.
        QApplication::processEvents();
        janela.repaint();
      },
      31);
  // A fresh answer equal to the shown one, as a poll brings it (no data shared with it).
  const canais::Catalogo atual = *canais::Catalogo::ler(resposta(2000, 2));
  // Applied once before the counters are read, so work caused by this first hand-over does not
  // count against the repeated calls.
  equipe->aplicar(atual);
  const int medidas = equipe->barraTexto()->medicoes();
  const int disposicoes = equipe->disposicoes();
  // Times aplicar alone, with no event processing or painting, since an equal catalog should end
  // inside that call.
  const double igual = mediana([&](int) { equipe->aplicar(atual); }, 201);
  // The medians are in microseconds: 8500 prints as 8.5 ms here, while the next line prints its
  // value undivided.
  std::printf("team view 2000 channels: catalog to frame %.1f ms\n", quadro / 1000);
  std::printf("team view poll without change: %.0f us\n", igual);
  // Both counters must be exactly where they were before the 201 calls; one extra measurement or
  // layout makes the exit code 1.
  const bool calmo =
      equipe->barraTexto()->medicoes() == medidas && equipe->disposicoes() == disposicoes;
  if (!calmo) std::printf("team view poll without change measured or laid out again\n");
  return calmo ? 0 : 1;
}
