/*
 * Edits session descriptions as plain text: the description is cut into a session part and one
 * part per m= line, the lines of each part are changed, and the parts are joined again with CRLF.
 * No session data is kept between calls, so results depend on the arguments alone. Where an answer
 * is compared with its offer, sections are paired by their a=mid value; marcarOferta instead pairs
 * sections and marks by position.
 */
#include "sdp.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

namespace sala::sdp {

namespace {

struct Secao {
  QStringList linhas;
};

// Splits into the session part and one part per m= line.
QVector<Secao> secoes(const QString& sdp) {
  // Starting with one section keeps the session part at index 0 even when it is empty, so loops
  // over media start at 1. Sections from 1 on begin with their m= line, which is what lets callers
  // use linhas.first() there.
  QVector<Secao> r(1);
  for (const auto& l : sdp.split(u'\n')) {
    QString linha = l;
    if (linha.endsWith(u'\r')) linha.chop(1);
    // The final line break yields an empty last piece, which would otherwise come back as a blank
    // line when joined.
    if (linha.isEmpty()) continue;
    if (linha.startsWith(u"m=")) r.append(Secao{});
    r.last().linhas.append(linha);
  }
  return r;
}

QString juntar(const QVector<Secao>& s) {
  QString r;
  for (const auto& secao : s)
    for (const auto& l : secao.linhas) r += l + u"\r\n";
  return r;
}

// An empty result means the prefix is missing or nothing follows it; callers treat both as absent.
QString valorDe(const QString& linha, const QString& prefixo) {
  return linha.startsWith(prefixo) ? linha.mid(prefixo.size()) : QString();
}

// "a=rtpmap:111 opus/48000/2" -> 111; -1 when the line is about no payload type.
const QString nivelDeAudio = QStringLiteral(" urn:ietf:params:rtp-hdrext:ssrc-audio-level");

// "a=extmap:1 urn:ietf:params:rtp-hdrext:ssrc-audio-level" with or without attributes
// ("vad=on") or a direction ("1/recvonly").
bool ehNivelDeAudio(const QString& linha) {
  // Only the URI, the second field, is compared, so the id, direction and attributes do not
  // matter. The blank is put back because nivelDeAudio starts with one, ready to be appended to an
  // id.
  return linha.startsWith(u"a=extmap:") && u' ' + linha.section(u' ', 1, 1) == nivelDeAudio;
}

int payloadDe(const QString& linha) {
  // Digits are required, so a wildcard such as "a=rtcp-fb:* nack" gives -1 and is not tied to a
  // dropped codec.
  static const QRegularExpression re(QStringLiteral("^a=(rtpmap|fmtp|rtcp-fb):(\\d+)[ ]"));
  const auto m = re.match(linha);
  return m.hasMatch() ? m.captured(2).toInt() : -1;
}

} // namespace

QString filtrarOferta(const QString& sdp) {
  auto s = secoes(sdp);
  for (qsizetype i = 1; i < s.size(); ++i) {
    auto& linhas = s[i].linhas;
    const auto m = linhas.first().split(u' ');
    // Sections other than audio and video, such as data channels, pass through unchanged.
    if (m.size() < 4 || (m[0] != u"m=audio" && m[0] != u"m=video")) continue;
    QSet<int> manter, red;
    for (const auto& l : linhas) {
      const auto mapa = valorDe(l, QStringLiteral("a=rtpmap:"));
      if (mapa.isEmpty()) continue;
      const auto codec = mapa.section(u' ', 1).section(u'/', 0, 0).toLower();
      if (codec == u"opus" || codec == u"red" || codec == u"vp8")
        manter.insert(mapa.section(u' ', 0, 0).toInt());
      if (codec == u"red") red.insert(mapa.section(u' ', 0, 0).toInt());
    }
    // RED after what it wraps: webrtcbin answers with the first codec alone, and a RED-only
    // answer (what clients that prefer RED would get) leaves nothing to unwrap it into. comRed
    // puts RED back in front of the answer.
    QStringList cabeca = m.mid(0, 3);
    // With Opus 111 and RED 63, a payload list "63 111 0" becomes "111 63": 63 waits for the
    // second loop and 0 is not in manter.
    for (qsizetype k = 3; k < m.size(); ++k)
      if (manter.contains(m[k].toInt()) && !red.contains(m[k].toInt())) cabeca.append(m[k]);
    for (qsizetype k = 3; k < m.size(); ++k)
      if (red.contains(m[k].toInt())) cabeca.append(m[k]);
    QSet<QString> ssrcsRepetidos;
    for (const auto& l : linhas) {
      // "a=ssrc-group:FID 10 20" puts 20, the retransmission stream, in the set; the a=ssrc lines
      // of 10 stay.
      const auto grupo = valorDe(l, QStringLiteral("a=ssrc-group:FID "));
      if (!grupo.isEmpty()) ssrcsRepetidos.insert(grupo.section(u' ', 1, 1));
    }
    QStringList novas{cabeca.join(u' ')};
    for (qsizetype k = 1; k < linhas.size(); ++k) {
      const auto& l = linhas[k];
      const int pt = payloadDe(l);
      // Parameters of a dropped codec must go with it, or they would name a payload type missing
      // from the m= line.
      if (pt >= 0 && !manter.contains(pt)) continue;
      // Audio levels are read here for active speakers; other extensions are not handed on.
      if (m[0] == u"m=audio" && ehNivelDeAudio(l)) {
        novas.append(l);
        continue;
      }
      // transport-cc feedback depends on a sequence number extension that is dropped here as well.
      if (l.startsWith(u"a=extmap") || l.startsWith(u"a=ssrc-group:") || l.startsWith(u"a=rid:") ||
          l.startsWith(u"a=simulcast:") || l.contains(u"transport-cc"))
        continue;
      if (l.startsWith(u"a=ssrc:") && ssrcsRepetidos.contains(l.mid(7).section(u' ', 0, 0)))
        continue;
      novas.append(l);
    }
    linhas = novas;
  }
  return juntar(s);
}

int idNivelDeAudio(const QString& sdp, const QString& mid) {
  for (const auto& secao : secoes(sdp)) {
    if (!secao.linhas.contains(u"a=mid:" + mid)) continue;
    // "a=extmap:1/recvonly urn..." is cut to "1/recvonly" and then to 1.
    for (const auto& l : secao.linhas)
      if (ehNivelDeAudio(l)) return l.mid(9).section(u' ', 0, 0).section(u'/', 0, 0).toInt();
  }
  return 0;
}

QString comNivelDeAudio(const QString& resposta, const QString& oferta) {
  auto s = secoes(resposta);
  for (qsizetype i = 1; i < s.size(); ++i) {
    auto& linhas = s[i].linhas;
    if (!linhas.first().startsWith(u"m=audio")) continue;
    QString mid;
    for (const auto& l : linhas)
      if (l.startsWith(u"a=mid:")) mid = l.mid(6);
    const int id = idNivelDeAudio(oferta, mid);
    // An answer that already has the extension is left alone, so a second pass adds no duplicate.
    // The id comes from the offer, since both sides must use the same one.
    if (id <= 0 || idNivelDeAudio(resposta, mid) > 0) continue;
    const auto pos = linhas.indexOf(u"a=mid:" + mid);
    linhas.insert(pos + 1, u"a=extmap:" + QString::number(id) + nivelDeAudio);
  }
  return juntar(s);
}

QString comRed(const QString& resposta, const QString& oferta) {
  // The offer's RED payload type and fmtp for each mid.
  QHash<QString, QPair<QString, QString>> reds;
  for (const auto& secao : secoes(oferta)) {
    QString mid, pt, fmtp;
    for (const auto& l : secao.linhas) {
      if (l.startsWith(u"a=mid:")) mid = l.mid(6);
      const auto mapa = valorDe(l, QStringLiteral("a=rtpmap:"));
      if (mapa.section(u' ', 1).startsWith(u"red/48000", Qt::CaseInsensitive))
        pt = mapa.section(u' ', 0, 0);
    }
    // A second pass, because the fmtp line may stand above the rtpmap line that reveals pt. With
    // pt 63, "a=fmtp:63 111/111" is cut at 10, leaving "111/111".
    for (const auto& l : secao.linhas)
      if (!pt.isEmpty() && l.startsWith(u"a=fmtp:" + pt + u' ')) fmtp = l.mid(8 + pt.size());
    if (!mid.isEmpty() && !pt.isEmpty() && !fmtp.isEmpty()) reds.insert(mid, {pt, fmtp});
  }
  auto s = secoes(resposta);
  for (qsizetype i = 1; i < s.size(); ++i) {
    auto& linhas = s[i].linhas;
    if (!linhas.first().startsWith(u"m=audio")) continue;
    QString mid;
    for (const auto& l : linhas)
      if (l.startsWith(u"a=mid:")) mid = l.mid(6);
    const auto red = reds.value(mid);
    if (red.first.isEmpty()) continue;
    auto m = linhas.first().split(u' ');
    // RED only wraps a payload type the answer kept.
    const auto interno = red.second.section(u'/', 0, 0);
    // For "111/111" interno is 111: RED is added only if 111 is in the answer and RED is not there
    // yet.
    if (m.mid(3).contains(red.first) || !m.mid(3).contains(interno)) continue;
    m.insert(3, red.first);
    linhas.first() = m.join(u' ');
    qsizetype depois = 1;
    for (qsizetype k = 1; k < linhas.size(); ++k)
      if (linhas[k].startsWith(u"a=rtpmap:") || linhas[k].startsWith(u"a=fmtp:") ||
          linhas[k].startsWith(u"a=rtcp-fb:"))
        depois = k + 1;
    // Both lines go in at the same index, so the one inserted last, the rtpmap, ends up above its
    // fmtp.
    linhas.insert(depois, u"a=fmtp:" + red.first + u' ' + red.second);
    linhas.insert(depois, u"a=rtpmap:" + red.first + u" red/48000/2");
  }
  return juntar(s);
}

QString marcarOferta(const QString& sdp, const QVector<Marca>& marcas) {
  auto s = secoes(sdp);
  qsizetype k = 0;
  for (qsizetype i = 1; i < s.size() && k < marcas.size(); ++i) {
    auto& linhas = s[i].linhas;
    if (!linhas.first().startsWith(u"m=audio") && !linhas.first().startsWith(u"m=video")) continue;
    // Only audio and video sections use up a mark, so a data section in between does not shift the
    // pairing. Sections after the last mark stay as they are.
    const auto& marca = marcas[k++];
    QStringList novas;
    if (marca.trilha.isEmpty()) {
      // A track no longer handed on: the section stays, inactive and unnamed.
      for (const auto& l : linhas)
        if (!l.startsWith(u"a=msid:") && !l.startsWith(u"a=ssrc") && l != u"a=sendonly" &&
            l != u"a=sendrecv" && l != u"a=inactive")
          novas.append(l);
      novas.append(QStringLiteral("a=inactive"));
      linhas = novas;
      continue;
    }
    for (const auto& l : linhas)
      if (!l.startsWith(u"a=msid:") && !l.startsWith(u"a=ssrc:") && !l.startsWith(u"a=ssrc-group:"))
        novas.append(l);
    const QString msid = marca.stream + u' ' + marca.trilha;
    novas.append(u"a=msid:" + msid);
    if (marca.ssrc != 0) {
      const QString ssrc = QString::number(marca.ssrc);
      novas.append(u"a=ssrc:" + ssrc + u" cname:corvale-sala");
      novas.append(u"a=ssrc:" + ssrc + u" msid:" + msid);
    }
    linhas = novas;
  }
  return juntar(s);
}

bool enviando(const QString& sdp, const QString& mid) {
  const auto s = secoes(sdp);
  for (qsizetype i = 1; i < s.size(); ++i) {
    if (!s[i].linhas.contains(u"a=mid:" + mid)) continue;
    // Port 0 rejects a section, unless it only rides on the bundle's transport.
    if (s[i].linhas.first().section(u' ', 1, 1) == u"0" && !s[i].linhas.contains(u"a=bundle-only"))
      return false;
    // With no direction line the default is sendrecv, which counts as sending. A mid that is not
    // found gives false below.
    return !s[i].linhas.contains(u"a=inactive") && !s[i].linhas.contains(u"a=recvonly");
  }
  return false;
}

QStringList mids(const QString& sdp) {
  QStringList r;
  const auto s = secoes(sdp);
  for (qsizetype i = 1; i < s.size(); ++i) {
    QString mid;
    for (const auto& l : s[i].linhas)
      if (l.startsWith(u"a=mid:")) mid = l.mid(6);
    // A section without a mid still adds an empty string, so list positions match m-line indexes.
    r.append(mid);
  }
  return r;
}

QString trilhaDoMid(const QString& sdp, const QString& mid) {
  const auto s = secoes(sdp);
  for (qsizetype i = 1; i < s.size(); ++i) {
    if (!s[i].linhas.contains(u"a=mid:" + mid)) continue;
    for (const auto& l : s[i].linhas) {
      const auto msid = valorDe(l, QStringLiteral("a=msid:"));
      if (!msid.isEmpty()) return msid.section(u' ', 1, 1);
    }
    // Fallback for descriptions that name the track only per SSRC: "a=ssrc:10 msid:S T" gives "T".
    for (const auto& l : s[i].linhas) {
      const auto pos = l.indexOf(u" msid:");
      if (l.startsWith(u"a=ssrc:") && pos > 0) return l.mid(pos + 6).section(u' ', 1, 1);
    }
  }
  return {};
}

} // namespace sala::sdp
