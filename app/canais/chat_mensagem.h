#pragma once
// The messages of one conversation as values: parsed once from the service's pages, kept in
// order with an id index, merged and paged without touching the rest of the list. No widgets.
#include <QDate>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

namespace canais {

// A file carried by a message.
struct Anexo {
  QString id;
  QString nome;
  qint64 tamanho = 0; // "size" as an integer, or a text holding one; anything else is 0
  QString tipo;       // "" when absent
  static std::optional<Anexo> de(const QJsonValue& valor);
  friend bool operator==(const Anexo&, const Anexo&) = default;
};

struct Mensagem {
  QString id;          // "id" as text; never empty
  QString corpo;       // "" when absent
  QString autor;       // "author" as sent ("" when absent); trimmed when shown
  QString autorId;     // "author_id", else "author", else ""
  QString avatar;      // "avatar_url", "" when absent
  qint64 instante = 0; // "created_at" in ms since the epoch (UTC), when temInstante
  bool temInstante = false;
  std::optional<bool> minha; // "mine": absent means not told
  QList<Anexo> anexos;

  // From a message object. None when it is not an object or has no usable "id".
  static std::optional<Mensagem> de(const QJsonValue& valor);
  QJsonObject json() const;
  // Groups consecutive messages: the author id followed by ":eu" for one's own.
  QString chaveAutor() const;
  friend bool operator==(const Mensagem&, const Mensagem&) = default;
};

// A message page answer: "messages" oldest first, "has_more", "incremental". Total over any
// JSON: entries that are not messages are skipped, a later duplicate id replaces the earlier.
struct PaginaMensagens {
  QList<Mensagem> mensagens;
  bool temMais = false;
  bool incremental = false;
  static PaginaMensagens ler(const QJsonObject& resposta);
  // Only the "messages" of an answer (the send answers).
  static QList<Mensagem> lerLista(const QJsonValue& mensagens);
};

// The shown messages, oldest first, with an index from id to position that survives pages put
// in front without renumbering the rest.
class ListaMensagens {
public:
  qsizetype tamanho() const { return itens_.size(); }
  bool vazia() const { return itens_.isEmpty(); }
  const Mensagem& operator[](qsizetype i) const { return itens_[i]; }
  const QList<Mensagem>& itens() const { return itens_; }
  // Position of an id, or -1.
  qsizetype posicao(const QString& id) const;
  bool contem(const QString& id) const { return posicao(id) >= 0; }

  void substituir(QList<Mensagem> novas);
  // Appends the messages whose id is not shown yet (an incremental answer); how many it added.
  qsizetype acrescentar(const QList<Mensagem>& novas);
  // Puts the messages whose id is not shown yet in front (an older page); how many it added.
  qsizetype anteceder(const QList<Mensagem>& antigas);

  // A latest page merged into the list. An empty page empties it (the conversation is empty).
  // A page that shares no id with the list replaces it, since a gap may lie between the two.
  // Otherwise the messages before the first shared one stay (those later than the page's first
  // instant, when both are known, are dropped), followed by the whole page.
  // Returns the first position whose message changed (the size when none did).
  qsizetype mesclar(QList<Mensagem> novas);

private:
  void indexar(qsizetype de);
  QList<Mensagem> itens_;
  // id -> position + base_; putting k in front lowers base_ by k.
  QHash<QString, qint64> indice_;
  qint64 base_ = 0;
};

// How a row is drawn: whether a day separator comes first (with its date), and whether the
// message continues its author's group.
struct Linha {
  std::optional<QDate> separador;
  bool continuacao = false;
};

// The rows of messages from de onwards, given the rows before (rows.size() >= de). Local times
// are taken in the system time zone.
void calcularLinhas(const ListaMensagens& lista, std::vector<Linha>& linhas, qsizetype de = 0);

// The local date of an instant (ms since the epoch).
QDate dataLocal(qint64 instante);
// "Hoje", "Ontem" or the date as 05/03/2025, by calendar dates (not hours between midnights).
QString dia(QDate data, QDate hoje);
// The size text: "1.5 MB", "2 KB", "1023 B".
QString tamanho(qint64 bytes);
// The name a downloaded file is offered under: safe on every file system of the desktops.
QString nomeParaSalvar(const QString& nome);
// 16 bytes of the secure generator as 32 lower-case hex digits.
QString novoClienteId();

// The highlighted runs of a message text: mentions and links, as [inicio, inicio + tamanho).
struct Trecho {
  enum class Tipo { mencao, link };
  Tipo tipo;
  int inicio;
  int tamanho;
  QString alvo; // the link's URL
};
// Mentions (the @Name or @Name Surname pattern) and http/https/mailto links, in order, never
// overlapping (a link wins over a mention inside it).
QList<Trecho> trechos(const QString& texto);

} // namespace canais
