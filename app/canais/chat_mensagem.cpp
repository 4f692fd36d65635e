/*
 * Turns the service's JSON into message values, keeps them in page order with an id index, and
 * derives what a view needs to draw them. A page is read by PaginaMensagens::ler, which drops
 * entries without an id and joins repeated ones, and then enters ListaMensagens through mesclar
 * (latest page), acrescentar (increment) or anteceder (older page). The items and indice_ must
 * change together, with base_ linking a stored number to a position. calcularLinhas, dia, tamanho
 * and trechos then read those values without changing them.
 */
#include "canais/chat_mensagem.h"

#include <QDateTime>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>
#include <QTimeZone>
#include <QUrl>

#include <algorithm>
#include <limits>

#include "nucleo/datas.h"
#include "nucleo/json.h"
#include "plataforma/aleatorio.h"

namespace canais {

namespace {

QLatin1StringView chave(const char* k) {
  return QLatin1StringView(k);
}

// Gives -1 at the first character outside 0 to 9, so a caller can test the range afterwards
// instead of after each read. It doesn't check the length: s must hold n characters.
int digitos(const QChar* s, int n) {
  int v = 0;
  for (int i = 0; i < n; ++i) {
    const char16_t c = s[i].unicode();
    if (c < u'0' || c > u'9') return -1;
    v = v * 10 + (c - u'0');
  }
  return v;
}

// The common form "2025-03-07T09:05:00(.fff...)(Z|+hh:mm)" read without allocating; any other
// text goes through the general reader.
std::optional<qint64> lerInstante(const QString& t) {
  const int n = int(t.size());
  const QChar* s = t.constData();
  // The 19 characters cover the fixed part up to the seconds, so every index used here and in the
  // reads below exists.
  if (n >= 19 && s[4] == u'-' && s[7] == u'-' && (s[10] == u'T' || s[10] == u' ') &&
      s[13] == u':' && s[16] == u':') {
    const int a = digitos(s, 4), me = digitos(s + 5, 2), d = digitos(s + 8, 2);
    const int h = digitos(s + 11, 2), mi = digitos(s + 14, 2), se = digitos(s + 17, 2);
    int i = 19;
    int ms = 0;
    // The first three decimals are the milliseconds and later ones are dropped; short fractions
    // are padded. ".5" reads as 5 and becomes 500, while ".123456" gives 123.
    if (i < n && s[i] == u'.') {
      ++i;
      int casas = 0;
      while (i < n && s[i].isDigit()) {
        if (casas < 3) ms = ms * 10 + (s[i].unicode() - u'0');
        ++casas;
        ++i;
      }
      if (casas == 0) i = n + 1; // not the common form
      for (; casas < 3; ++casas) ms *= 10;
    }
    // Stays empty when the text has no zone, which sends it to the general reader. "-03:00" gives
    // -(3 * 60) * 60 = -10800 seconds.
    std::optional<int> deslocamento;
    if (i == n - 1 && (s[i] == u'Z' || s[i] == u'z'))
      deslocamento = 0;
    else if (i == n - 6 && (s[i] == u'+' || s[i] == u'-') && s[i + 3] == u':') {
      const int oh = digitos(s + i + 1, 2), om = digitos(s + i + 4, 2);
      if (oh >= 0 && om >= 0 && oh < 24 && om < 60)
        deslocamento = (s[i] == u'-' ? -1 : 1) * (oh * 60 + om) * 60;
    }
    // A month or day of -1 makes the date invalid, as does 30 February. The year needs its own
    // test below because QDate accepts negative years.
    const QDate data(a, me, d);
    if (deslocamento && a >= 0 && data.isValid() && h >= 0 && h < 24 && mi >= 0 && mi < 60 &&
        se >= 0 && se < 60) {
      // Local fields become milliseconds and the offset is then taken away.
      // 1970-01-02T00:00:00-03:00 is 1440 minutes, or 86400000 ms, and minus -10800000 gives
      // 97200000, which is 03:00 UTC.
      const qint64 dias = QDate(1970, 1, 1).daysTo(data);
      return ((dias * 24 + h) * 60 + mi) * 60000 + qint64(se) * 1000 + ms -
             qint64(*deslocamento) * 1000;
    }
  }
  const auto d = nucleo::lerData(t);
  if (!d) return std::nullopt;
  return d->toMSecsSinceEpoch();
}

// Tells a text, even an empty one, from a value that is absent or of another type. That is why an
// "author_id" sent as "" stays empty in Mensagem::de instead of falling back to the author.
std::optional<QString> textoDe(const QJsonValue& v) {
  if (v.isString()) return v.toString();
  return std::nullopt;
}

} // namespace

// Only a value that isn't an object is refused. Missing fields leave empty texts and size 0, and a
// negative size counts as 0.
std::optional<Anexo> Anexo::de(const QJsonValue& valor) {
  if (!valor.isObject()) return std::nullopt;
  const QJsonObject o = valor.toObject();
  Anexo a;
  a.id = nucleo::json::texto(o.value(chave("id")));
  a.nome = o.value(chave("name")).toString();
  const QJsonValue t = o.value(chave("size"));
  // An integer, or a text holding one; 12.5 is not a size.
  if (t.isString() || (t.isDouble() && t.toDouble() == double(qint64(t.toDouble()))))
    a.tamanho = std::max<qint64>(0, nucleo::json::inteiro(t, 0));
  a.tipo = o.value(chave("type")).toString();
  return a;
}

std::optional<Mensagem> Mensagem::de(const QJsonValue& valor) {
  if (!valor.isObject()) return std::nullopt;
  const QJsonObject o = valor.toObject();
  Mensagem m;
  m.id = nucleo::json::texto(o.value(chave("id")));
  // The id is the key of the list's index and of the duplicate checks, so a message without one
  // can't be kept.
  if (m.id.isEmpty()) return std::nullopt;
  m.corpo = o.value(chave("body")).toString();
  const auto autor = textoDe(o.value(chave("author")));
  m.autor = autor.value_or(QString());
  m.autorId = textoDe(o.value(chave("author_id"))).value_or(m.autor);
  m.avatar = o.value(chave("avatar_url")).toString();
  // A time that can't be read leaves the message in place without an instant. The flag is needed
  // because instante 0 is itself a real moment, the start of 1970.
  if (const auto quando = textoDe(o.value(chave("created_at")))) {
    if (const auto ms = lerInstante(*quando)) {
      m.instante = *ms;
      m.temInstante = true;
    }
  }
  // Three states are kept: true, false and not told. A value that isn't a boolean counts as not
  // told.
  const QJsonValue minha = o.value(chave("mine"));
  if (minha.isBool()) m.minha = minha.toBool();
  const QJsonArray anexos = o.value(chave("attachments")).toArray();
  for (const QJsonValue& a : anexos)
    if (auto anexo = Anexo::de(a)) m.anexos.append(std::move(*anexo));
  return m;
}

QJsonObject Mensagem::json() const {
  QJsonObject o{{QStringLiteral("id"), id}, {QStringLiteral("body"), corpo}};
  if (!autor.isEmpty()) o.insert(QStringLiteral("author"), autor);
  if (!autorId.isEmpty()) o.insert(QStringLiteral("author_id"), autorId);
  if (!avatar.isEmpty()) o.insert(QStringLiteral("avatar_url"), avatar);
  // Without the flag a message of unknown time would be written as one from 1970.
  if (temInstante)
    o.insert(QStringLiteral("created_at"),
             QDateTime::fromMSecsSinceEpoch(instante, Qt::UTC).toString(Qt::ISODateWithMs));
  if (minha) o.insert(QStringLiteral("mine"), *minha);
  if (!anexos.isEmpty()) {
    QJsonArray a;
    for (const Anexo& x : anexos)
      a.append(QJsonObject{{QStringLiteral("id"), x.id},
                           {QStringLiteral("name"), x.nome},
                           {QStringLiteral("size"), x.tamanho},
                           {QStringLiteral("type"), x.tipo}});
    o.insert(QStringLiteral("attachments"), a);
  }
  return o;
}

QString Mensagem::chaveAutor() const {
  // Comparing the optional with true is false both for "not told" and for false, so just one's own
  // messages get the suffix. With author id "42" the key is "42:eu" for one's own and "42"
  // otherwise.
  return minha == true ? autorId + QStringLiteral(":eu") : autorId;
}

QList<Mensagem> PaginaMensagens::lerLista(const QJsonValue& mensagens) {
  QList<Mensagem> saida;
  QHash<QString, qsizetype> lugar;
  // Repeated names and pictures share one text, which keeps a long history small.
  QSet<QString> textos;
  // Relies on QString's implicit sharing: assigning the copy held in the set makes both point to
  // the same characters, and the duplicate buffer is released.
  const auto partilhar = [&textos](QString& s) {
    if (s.isEmpty()) return;
    const auto it = textos.constFind(s);
    if (it != textos.constEnd())
      s = *it;
    else
      textos.insert(s);
  };
  const QJsonArray a = mensagens.toArray();
  saida.reserve(a.size());
  for (const QJsonValue& v : a) {
    auto m = Mensagem::de(v);
    if (!m) continue;
    partilhar(m->autor);
    partilhar(m->autorId);
    partilhar(m->avatar);
    const auto it = lugar.constFind(m->id);
    if (it != lugar.constEnd()) {
      // The later copy takes the earlier one's place, so the positions in lugar stay right: a, b,
      // a' is read as a', b.
      saida[*it] = std::move(*m);
      continue;
    }
    lugar.insert(m->id, saida.size());
    saida.append(std::move(*m));
  }
  return saida;
}

PaginaMensagens PaginaMensagens::ler(const QJsonObject& resposta) {
  PaginaMensagens p;
  // An answer without "messages" gives an empty page. mesclar takes that as an empty conversation
  // and clears the list, while acrescentar just adds nothing.
  p.mensagens = lerLista(resposta.value(chave("messages")));
  p.temMais = nucleo::json::verdadeiro(resposta.value(chave("has_more")));
  p.incremental = nucleo::json::verdadeiro(resposta.value(chave("incremental")));
  return p;
}

// --- ListaMensagens ----------------------------------------------------------------------------

qsizetype ListaMensagens::posicao(const QString& id) const {
  // The index holds position + base_, so the base has to be subtracted. With base_ at -3, a stored
  // -1 is position 2.
  const auto it = indice_.constFind(id);
  return it == indice_.constEnd() ? -1 : qsizetype(*it - base_);
}

void ListaMensagens::indexar(qsizetype de) {
  for (qsizetype i = de; i < itens_.size(); ++i) indice_.insert(itens_[i].id, base_ + i);
}

void ListaMensagens::substituir(QList<Mensagem> novas) {
  itens_.clear();
  indice_.clear();
  // Goes back to 0 together with the emptied index; stored numbers are meaningful only against the
  // base they were written with.
  base_ = 0;
  // A list may carry a repeated id (a caller's own list): the later copy wins, in its place.
  for (Mensagem& m : novas) {
    const qsizetype p = posicao(m.id);
    if (p >= 0) {
      itens_[p] = std::move(m);
      continue;
    }
    indice_.insert(m.id, base_ + itens_.size());
    itens_.append(std::move(m));
  }
}

qsizetype ListaMensagens::acrescentar(const QList<Mensagem>& novas) {
  qsizetype n = 0;
  for (const Mensagem& m : novas) {
    // A known id is skipped even if its content differs, so this path adds messages but doesn't
    // update them. Each added id is indexed at once, which also catches a repeat inside novas.
    if (contem(m.id)) continue;
    indice_.insert(m.id, base_ + itens_.size());
    itens_.append(m);
    ++n;
  }
  return n;
}

qsizetype ListaMensagens::anteceder(const QList<Mensagem>& antigas) {
  QList<Mensagem> frente;
  // The front's ids enter the index only at the end, so repeats within the page need their own
  // set. Here the first copy wins, unlike in substituir.
  QSet<QString> vistos;
  for (const Mensagem& m : antigas)
    if (!contem(m.id) && !vistos.contains(m.id)) {
      vistos.insert(m.id);
      frente.append(m);
    }
  if (frente.isEmpty()) return 0;
  // Makes room with empty messages in a single shift and moves the real ones in, instead of
  // shifting the whole list for each message.
  itens_.insert(0, frente.size(), Mensagem());
  std::move(frente.begin(), frente.end(), itens_.begin());
  // Lowering the base moves the old rows without touching their entries. After 3 go in front of a
  // list with base 0, the base is -3, the new rows store -3 to -1, and the old first row still
  // stores 0, which is now position 3.
  base_ -= frente.size();
  for (qsizetype i = 0; i < frente.size(); ++i) indice_.insert(itens_[i].id, base_ + i);
  return frente.size();
}

qsizetype ListaMensagens::mesclar(QList<Mensagem> novas) {
  if (itens_.isEmpty() || novas.isEmpty()) {
    substituir(std::move(novas));
    return 0;
  }
  // Ends up as the earliest position whose id is also on the page; the full size means that none
  // is shared.
  qsizetype corte = itens_.size();
  for (const Mensagem& m : novas)
    if (const qsizetype p = posicao(m.id); p >= 0) corte = std::min(corte, p);
  if (corte == itens_.size()) {
    substituir(std::move(novas));
    return 0;
  }
  // Shown messages later than the page's first instant cannot precede it.
  const Mensagem& primeira = novas.front();
  // With a at 10:00, b at 10:05 and c at 10:06 shown, and a page of x at 10:03 and c, the cut
  // starts at c and moves back over b, giving a, x, c. The walk stops at a message without a time.
  if (primeira.temInstante)
    while (corte > 0 && itens_[corte - 1].temInstante &&
           itens_[corte - 1].instante > primeira.instante)
      --corte;
  const qsizetype mudou = corte;
  // The ids must leave the index before the resize, since they are read from the items about to
  // go.
  for (qsizetype i = corte; i < itens_.size(); ++i) indice_.remove(itens_[i].id);
  itens_.resize(corte);
  for (Mensagem& m : novas) {
    // No kept message shares an id with the page, as the cut is at or before the first shared one.
    // A hit here is therefore a repeat within the page, and the later copy wins.
    const qsizetype p = posicao(m.id);
    if (p >= 0) {
      itens_[p] = std::move(m);
      continue;
    }
    indice_.insert(m.id, base_ + itens_.size());
    itens_.append(std::move(m));
  }
  return mudou;
}

// --- Rows and texts ----------------------------------------------------------------------------

QDate dataLocal(qint64 instante) {
  return QDateTime::fromMSecsSinceEpoch(instante, Qt::LocalTime).date();
}

void calcularLinhas(const ListaMensagens& lista, std::vector<Linha>& linhas, qsizetype de) {
  // Rows before de are taken as already right and aren't computed again, so de can't lie beyond
  // the rows that exist. The list must also hold at least de messages, because the one before de
  // is read.
  de = std::clamp<qsizetype>(de, 0, qsizetype(linhas.size()));
  linhas.resize(size_t(lista.tamanho()));
  // The previous row's author and the last known time, as they stood before de.
  QString chaveAnterior;
  std::optional<qint64> tempoAnterior;
  std::optional<QDate> diaAnterior;
  if (de > 0) chaveAnterior = lista[de - 1].chaveAutor();
  // Goes back past messages without a time, because the loop below also lets them leave the last
  // known time and day unchanged.
  for (qsizetype i = de - 1; i >= 0; --i)
    if (lista[i].temInstante) {
      tempoAnterior = lista[i].instante;
      diaAnterior = dataLocal(lista[i].instante);
      break;
    }
  // The zone's offset changes only at transitions: keep it per quarter hour of UTC.
  qint64 quarto = std::numeric_limits<qint64>::min();
  qint64 deslocamento = 0;
  for (qsizetype i = de; i < lista.tamanho(); ++i) {
    const Mensagem& m = lista[i];
    Linha& l = linhas[size_t(i)];
    // Clears what the row held before. A message without a time keeps this state: no separator and
    // no continuation.
    l = Linha();
    const QString chave = m.chaveAutor();
    if (m.temInstante) {
      const qint64 q = m.instante / 900000;
      if (q != quarto) {
        quarto = q;
        deslocamento = QDateTime::fromMSecsSinceEpoch(m.instante, Qt::LocalTime).offsetFromUtc();
      }
      // Shifts the instant to local time and rounds down to whole days, also before 1970. A local
      // value of -1 ms gives -(86400000 / 86400000) = -1, the last day of 1969, where plain
      // division would give day 0.
      const qint64 local = m.instante + deslocamento * 1000;
      const QDate data =
          QDate(1970, 1, 1)
              .addDays(local >= 0 ? local / 86400000 : -((-local + 86399999) / 86400000));
      // The first message with a known time gets a separator, and a row with a separator never
      // continues a group. Otherwise whole minutes count: 4 min 59 s after the last time is 4 and
      // continues, 5 min is 5 and doesn't.
      if (!diaAnterior || *diaAnterior != data)
        l.separador = data;
      else
        l.continuacao = chave == chaveAnterior && (m.instante - *tempoAnterior) / 60000 < 5;
      tempoAnterior = m.instante;
      diaAnterior = data;
    }
    chaveAnterior = chave;
  }
}

QString dia(QDate data, QDate hoje) {
  // A date after hoje gives a negative count and is written in full.
  const qint64 dias = data.daysTo(hoje);
  if (dias == 0) return QStringLiteral("Hoje");
  if (dias == 1) return QStringLiteral("Ontem");
  return data.toString(QStringLiteral("dd/MM/")) + QString::number(data.year());
}

QString tamanho(qint64 n) {
  // The largest unit is tested first. Below it kilobytes are rounded to the nearest: 1536 gives
  // 2048 / 1024 = 2 KB, and 1048575 still shows as 1024 KB.
  if (n >= 1048576) return QString::number(double(n) / 1024 / 1024, 'f', 1) + QStringLiteral(" MB");
  if (n < 1024) return QString::number(n) + QStringLiteral(" B");
  return QString::number((n + 512) / 1024) + QStringLiteral(" KB");
}

QString nomeParaSalvar(const QString& nome) {
  // The order of the steps matters: characters are replaced first, then the ends are trimmed, and
  // only then is the name compared with the device names, so that "CON " is seen as "CON".
  QString s;
  s.reserve(nome.size());
  for (const QChar c : nome) {
    const char16_t u = c.unicode();
    // Bidirectional controls would make "exe.txt" read as "txt.exe": dropped.
    if ((u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069) || u == 0x200E ||
        u == 0x200F || u == 0x061C)
      continue;
    // Separators are replaced rather than cut at, so "a/b.pdf" becomes "a_b.pdf" and stays a
    // single file name.
    if (u < 0x20 || (u >= 0x7F && u <= 0x9F) || QStringView(u"\\/:*?\"<>|").contains(c))
      s.append(u'_');
    else
      s.append(c);
  }
  // Windows drops trailing dots and spaces, which turns "a.exe." into "a.exe" and ".." into "".
  while (!s.isEmpty() && (s.back() == u'.' || s.back() == u' ')) s.chop(1);
  while (!s.isEmpty() && s.front() == u' ') s.remove(0, 1);
  if (s.isEmpty()) return QStringLiteral("arquivo");
  static const QRegularExpression dispositivo(
      QStringLiteral("^(CON|PRN|AUX|NUL|COM[0-9¹²³]|LPT[0-9¹²³])(\\..*)?$"),
      QRegularExpression::CaseInsensitiveOption);
  // A device name is reserved with an extension too, so "con.txt" becomes "_con.txt".
  if (dispositivo.match(s).hasMatch()) s.prepend(u'_');
  // Most file systems take 255 units; keep the extension when cutting.
  if (s.size() > 200) {
    const qsizetype ponto = s.lastIndexOf(u'.');
    // An ending counts as an extension when it has at most 16 characters with its dot and
    // something stands before it. A long name ending in ".pdf" keeps 196 characters plus those 4.
    const QString ext = ponto > 0 && s.size() - ponto <= 16 ? s.mid(ponto) : QString();
    s = s.left(200 - ext.size()) + ext;
  }
  return s;
}

QString novoClienteId() {
  return QString::fromLatin1(plataforma::bytesAleatorios(16).toHex());
}

QList<Trecho> trechos(const QString& texto) {
  // Needs a capital letter after the @ and takes a second word only if that is capitalised too:
  // "@Time Azul" is one run, while "@Time chegou" marks just "@Time".
  static const QRegularExpression mencao(
      QStringLiteral("@[A-ZÀ-Ý][\\wÀ-ÿ]*(?:\\s[A-ZÀ-Ý][\\wÀ-ÿ]*)?"));
  static const QRegularExpression link(QStringLiteral("(?:https?://|mailto:)[^\\s<>\"]+"),
                                       QRegularExpression::CaseInsensitiveOption);
  QList<Trecho> links;
  // Each accepted scheme contains a colon, so a text without one skips the search.
  if (texto.contains(u':')) {
    for (auto it = link.globalMatch(texto); it.hasNext();) {
      const auto m = it.next();
      QString alvo = m.captured();
      // Closing punctuation after a link belongs to the sentence.
      while (!alvo.isEmpty() && QStringView(u".,;:!?)]}'").contains(alvo.back())) alvo.chop(1);
      // Checked after the punctuation is cut, so the run covers exactly the text that opens. Web
      // links need a host; mailto has none and needs a path instead.
      const QUrl url(alvo, QUrl::StrictMode);
      const QString esquema = url.scheme().toLower();
      if (!url.isValid() || (esquema != QLatin1String("mailto") && url.host().isEmpty()) ||
          (esquema != QLatin1String("http") && esquema != QLatin1String("https") &&
           esquema != QLatin1String("mailto")) ||
          (esquema == QLatin1String("mailto") && url.path().isEmpty()))
        continue;
      links.append({Trecho::Tipo::link, int(m.capturedStart()), int(alvo.size()), alvo});
    }
  }
  QList<Trecho> saida;
  qsizetype l = 0;
  if (texto.contains(u'@')) {
    for (auto it = mencao.globalMatch(texto); it.hasNext();) {
      const auto m = it.next();
      const int ini = int(m.capturedStart()), fim = int(m.capturedEnd());
      // Both searches run left to right, so one pass merges them. Links that end before the
      // mention go first; if the next one starts before the mention's end they overlap, and the
      // mention is dropped.
      while (l < links.size() && links[l].inicio + links[l].tamanho <= ini)
        saida.append(links[l++]);
      if (l < links.size() && links[l].inicio < fim) continue; // inside a link
      saida.append({Trecho::Tipo::mencao, ini, fim - ini, QString()});
    }
  }
  while (l < links.size()) saida.append(links[l++]);
  return saida;
}

} // namespace canais
