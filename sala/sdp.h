// SDP text edits of the stand-in media server, kept apart so they can be tested without media.
#pragma once

#include <QString>
#include <QVector>

namespace sala::sdp {

// The publisher's offer with only the codecs handed on without decoding (Opus, its RED wrapper,
// VP8) and no header extension but the audio level, nor retransmission streams: the answer then
// makes the client send plain packets whose ids mean the same on every subscriber's connection.
QString filtrarOferta(const QString& sdp);

// The answer with Opus RED (RFC 2198) accepted wherever the offer had it for the answered Opus,
// listed first so the client sends redundant audio.
QString comRed(const QString& resposta, const QString& oferta);

// The id of the audio-level header extension in the m-section with this mid (0: none).
int idNivelDeAudio(const QString& sdp, const QString& mid);
// The answer with the offer's audio-level extension accepted in each audio section.
QString comNivelDeAudio(const QString& resposta, const QString& oferta);

// Whether the m-section with this mid still sends (a client unpublishes by making it inactive).
bool enviando(const QString& sdp, const QString& mid);

// An empty mark makes its section inactive: the track it carried is gone.
struct Marca {
  QString stream; // "PA_xxx|TR_xxx"
  QString trilha; // "TR_xxx"
  quint32 ssrc = 0;
};

// The subscriber offer with each media m-section (in order) naming its stream and track, as
// LiveKit's server writes them, and the SSRC handed on.
QString marcarOferta(const QString& sdp, const QVector<Marca>& marcas);

// The a=mid values of the media sections, by m-line.
QStringList mids(const QString& sdp);

// The a=msid track id of the m-section with this mid (empty when absent).
QString trilhaDoMid(const QString& sdp, const QString& mid);

} // namespace sala::sdp
