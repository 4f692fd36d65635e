// The service's reading of an uploaded file's name from its part head (Content-Disposition, with
// quoted-strings and RFC 5987 filename*) and the safe name stored from it: total over any bytes,
// and what is stored is always a plain base name fit to show.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "nome_anexo.h"

namespace {

[[noreturn]] void falha(const char* porque) {
  std::fprintf(stderr, "nome_anexo: %s\n", porque);
  std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
  const QByteArray entrada(reinterpret_cast<const char*>(dados), qsizetype(tamanho));
  const QString nome = servico::nomeAnexo::seguro(servico::nomeAnexo::daDisposicao(entrada));
  if (nome.isEmpty()) falha("empty name");
  if (nome == QLatin1String(".") || nome == QLatin1String("..")) falha("dot name");
  if (nome.toUcs4().size() > 255) falha("longer than 255");
  if (nome.contains(QLatin1Char('/')) || nome.contains(QLatin1Char('\\'))) falha("a path");
  for (const uint c : nome.toUcs4()) {
    const QChar::Category k = QChar::category(char32_t(c));
    if (k == QChar::Other_Control || k == QChar::Other_Format) falha("invisible character kept");
  }
  if (nome != nome.trimmed()) falha("untrimmed");
  const QString tipo = servico::nomeAnexo::tipo(QString::fromUtf8(entrada), nome);
  if (tipo.isEmpty() || tipo.contains(QLatin1Char('\n'))) falha("bad type");
  return 0;
}
