// Parsing a large channel catalog against parsing its JSON alone: the catalog's own work on top
// of the JSON document should stay small. Median of repeated parses of the same bytes.
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "canais/catalogo.h"

namespace {

// Builds one compact JSON answer in memory and times two ways of reading it: QJsonDocument alone,
// and QJsonDocument followed by Catalogo::ler. Both run over the same bytes through the same
// median helper, so their ratio shows what the catalog adds. Results are summed as they are read,
// and that sum decides the exit code.
QByteArray catalogo(int canais) {
  QJsonArray texto, voz;
  for (int i = 0; i < canais; ++i) {
    QJsonObject c{
        {QStringLiteral("id"), QStringLiteral("c%1").arg(i)},
        {QStringLiteral("name"), QStringLiteral("canal-%1").arg(i)},
        {QStringLiteral("restricted"), i % 7 == 0},
        {QStringLiteral("can"), QJsonArray{QStringLiteral("read"), QStringLiteral("write")}},
        {QStringLiteral("preview"), QStringLiteral("Última mensagem do canal %1").arg(i)}};
    texto.append(c);
  }
  for (int i = 0; i < 20; ++i)
    voz.append(
        QJsonObject{{QStringLiteral("id"), QStringLiteral("v%1").arg(i)},
                    {QStringLiteral("name"), QStringLiteral("Sala %1").arg(i)},
                    {QStringLiteral("can"), QJsonArray{QStringLiteral("join")}},
                    {QStringLiteral("participant_count"), 1},
                    {QStringLiteral("participants"),
                     QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("Ana")}}}}});
  QJsonObject r{{QStringLiteral("id"), QStringLiteral("empresa")},
                {QStringLiteral("channels_version"), 2},
                {QStringLiteral("channels"), texto},
                {QStringLiteral("voice_channels"), voz},
                {QStringLiteral("dms"), QJsonArray{}},
                {QStringLiteral("notifications"), QJsonArray{}}};
  return QJsonDocument(r).toJson(QJsonDocument::Compact);
}

// Sorting and taking the middle keeps a few slow runs from shifting the result: with 41 runs,
// index 20 has 20 on either side. An even count takes the upper middle value. rodadas must be at
// least 1.
template <class F>
double mediana(F&& f, int rodadas) {
  std::vector<double> ms;
  for (int i = 0; i < rodadas; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    ms.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QByteArray bytes = catalogo(2000);
  // Using each result keeps the parsing from being optimised away. The bare parse adds the 6
  // top-level keys per run, 246 over 41 runs.
  qsizetype soma = 0;
  const double json = mediana([&] { soma += QJsonDocument::fromJson(bytes).object().size(); }, 41);
  const double cat = mediana(
      [&] {
        // The JSON is parsed again inside the timed part, so a ratio of 1.25 means the catalog
        // costs a quarter on top of the bare parse.
        const auto c = canais::Catalogo::ler(QJsonDocument::fromJson(bytes).object());
        soma += c ? c->texto().size() : 0;
      },
      41);
  std::printf("catalog 2000 channels: parse %.2f ms, bare QJsonDocument %.2f ms, ratio %.2f\n", cat,
              json, cat / json);
  return soma > 0 ? 0 : 1;
}
