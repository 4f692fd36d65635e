// The message page reader and the merge over its result: any JSON body gives a page whose ids
// are unique and non-empty, and merging it into a list keeps the id index exact.
#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "canais/chat_mensagem.h"

namespace {

[[noreturn]] void falha(const char* porque) {
  std::fprintf(stderr, "chat_pagina: %s\n", porque);
  std::abort();
}

void conferir(const canais::ListaMensagens& l) {
  for (qsizetype i = 0; i < l.tamanho(); ++i)
    if (l.posicao(l[i].id) != i) falha("index out of step with the list");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
  const QByteArray entrada(reinterpret_cast<const char*>(dados), qsizetype(tamanho));
  const QJsonObject o = QJsonDocument::fromJson(entrada).object();
  const auto pagina = canais::PaginaMensagens::ler(o);
  QSet<QString> ids;
  for (const auto& m : pagina.mensagens) {
    if (m.id.isEmpty()) falha("empty id");
    if (ids.contains(m.id)) falha("repeated id");
    ids.insert(m.id);
    for (const auto& a : m.anexos)
      if (a.tamanho < 0) falha("negative size");
    const auto t = canais::trechos(m.corpo);
    int fim = 0;
    for (const auto& x : t) {
      if (x.inicio < fim || x.tamanho <= 0 || x.inicio + x.tamanho > m.corpo.size())
        falha("runs overlap or leave the text");
      fim = x.inicio + x.tamanho;
    }
    if (canais::nomeParaSalvar(m.autor).isEmpty()) falha("empty save name");
  }
  // Merged in every way the chat does: as the list, before it, after it, into itself.
  canais::ListaMensagens l;
  l.substituir(pagina.mensagens);
  conferir(l);
  const auto metade = pagina.mensagens.mid(pagina.mensagens.size() / 2);
  l.mesclar(metade);
  conferir(l);
  l.anteceder(pagina.mensagens);
  conferir(l);
  l.acrescentar(pagina.mensagens);
  conferir(l);
  l.mesclar(pagina.mensagens);
  conferir(l);
  std::vector<canais::Linha> linhas;
  canais::calcularLinhas(l, linhas);
  if (qsizetype(linhas.size()) != l.tamanho()) falha("rows and messages differ");
  return 0;
}
