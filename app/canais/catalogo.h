#pragma once
// The channel catalog of one company as the signed-in person sees it, the channel value, and the
// requester of the channel operations. Every load replaces the previous catalog whole.
#include <QFlags>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>

#include "api.h"
#include "nucleo/tarefa.h"

namespace canais {

// The person's rights on one channel. Unknown rights are ignored.
enum class Direito {
  ler = 1 << 0,         // "read"
  escrever = 1 << 1,    // "write"
  entrar = 1 << 2,      // "join"
  falar = 1 << 3,       // "speak"
  camera = 1 << 4,      // "camera"
  compartilhar = 1 << 5 // "share"
};
Q_DECLARE_FLAGS(Direitos, Direito)

// The rights named in a JSON list of texts; anything else in the list is skipped.
Direitos direitosDe(const QJsonValue& lista);

// Someone in a voice room.
struct Participante {
  QString nome; // "" when the service gave none
  std::optional<QString> avatar;
  friend bool operator==(const Participante&, const Participante&) = default;
};

// One text or voice channel.
class Canal {
public:
  // From a channel object. Without a text "id" or "name" there is no channel. With plenos the
  // rights are "read" and "write" whatever "can" says.
  static std::optional<Canal> de(const QJsonValue& objeto, bool plenos, bool voz);
  // A channel made by the client itself (a private conversation, a meeting's chat).
  Canal(QString id, QString nome, Direitos direitos, bool voz = false);

  const QString& id() const { return id_; }
  const QString& nome() const { return nome_; }
  bool voz() const { return voz_; }
  bool restrito() const { return restrito_; }
  Direitos direitos() const { return direitos_; }
  bool pode(Direito d) const { return direitos_.testFlag(d); }
  const QString& previa() const { return previa_; }
  std::optional<qint64> quantidade() const { return quantidade_; }
  // Only for a voice room the person may join; empty otherwise.
  const QList<Participante>& participantes() const { return participantes_; }
  // "join" for a voice room, "read" for a text channel.
  bool acessivel() const { return pode(voz_ ? Direito::entrar : Direito::ler); }

  friend bool operator==(const Canal&, const Canal&) = default;

private:
  Canal() = default;
  QString id_;
  QString nome_;
  bool voz_ = false;
  bool restrito_ = false;
  Direitos direitos_;
  QString previa_;
  std::optional<qint64> quantidade_;
  QList<Participante> participantes_;
};

// An unread notification of the bell.
struct Notificacao {
  QString id;
  std::optional<QString> titulo;
  std::optional<QString> canal;  // a mention in that text channel
  std::optional<QString> codigo; // a call: the meeting's code
  std::optional<QString> link;   // the meeting's invite link
  std::optional<QString> salaCliente;
  static Notificacao de(const QJsonObject& objeto);
  friend bool operator==(const Notificacao&, const Notificacao&) = default;
};

// A private conversation with one colleague.
struct Conversa {
  QString id; // the conversation's channel id
  QString nome;
  QString usuario;
  std::optional<QString> avatar;
  QString presenca = QStringLiteral("online");
  bool presencaInformada = false;  // "presence" was sent (else the header says so)
  std::optional<QString> ultimaEm; // ISO-8601, as sent
  std::optional<QString> previa;
  qint64 naoLidas = 0;
  static Conversa de(const QJsonObject& objeto);
  friend bool operator==(const Conversa&, const Conversa&) = default;
};

// What one message may carry. Only valid when all three are non-negative integers.
struct LimitesAnexo {
  qint64 arquivos = 0;   // "max_files"
  qint64 bytes = 0;      // "max_bytes"
  qint64 totalBytes = 0; // "max_total_bytes"
  static std::optional<LimitesAnexo> de(const QJsonValue& valor);
  friend bool operator==(const LimitesAnexo&, const LimitesAnexo&) = default;
};

// A member of the company, as the company answer lists them.
struct Membro {
  QString usuario; // "user_id"
  QString nome;
  std::optional<QString> avatar;
  std::optional<QString> cargo; // "role_name", a custom role
  QString papel;                // "role": "owner", "admin" or another text
  // The custom role's name, else "Dono", "Administrador" or "Membro".
  QString rotuloDoPapel() const;
  // Entries without a text "user_id" are not members anyone can pick.
  static std::optional<Membro> de(const QJsonValue& valor);
  friend bool operator==(const Membro&, const Membro&) = default;
};

struct OpcaoAcesso {
  QString id;
  QString nome;
  friend bool operator==(const OpcaoAcesso&, const OpcaoAcesso&) = default;
};

class Catalogo {
public:
  // Parses an answer of the channel list. None when "channels" is not a list or one of its
  // channels (or of the voice rooms read) lacks a text "id" or "name". Total over any JSON.
  static std::optional<Catalogo> ler(const QJsonObject& resposta);

  // The answer as it came.
  const QJsonObject& resposta() const { return resposta_; }
  const QList<Canal>& texto() const { return texto_; }
  const QList<Canal>& voz() const { return voz_; }
  const QList<OpcaoAcesso>& opcoesDeAcesso() const { return opcoes_; }
  bool versao2() const { return versao2_; }
  // "notifications"; entries that are not objects are skipped.
  const QList<Notificacao>& avisos() const { return avisos_; }
  // "dms", most recent first; entries that are not objects are skipped.
  const QList<Conversa>& dms() const { return dms_; }
  // Whether the company has client rooms at all (the key is present).
  bool temSalasDeClientes() const { return resposta_.contains(QLatin1String("client_rooms")); }
  std::optional<LimitesAnexo> anexos() const { return anexos_; }
  qint64 naoLidas() const;
  // "text" or "voice": true only in the current format, for a creatable kind, with access options.
  bool podeCriar(const QString& tipo) const;
  bool temOpcao(const QString& id) const;

  // Two answers alike in every key: a reload that changed nothing.
  bool mesmaResposta(const Catalogo& outro) const { return resposta_ == outro.resposta_; }

private:
  Catalogo() = default;
  QJsonObject resposta_;
  QList<Canal> texto_;
  QList<Canal> voz_;
  QList<OpcaoAcesso> opcoes_;
  QStringList criaveis_;
  bool versao2_ = false;
  QList<Notificacao> avisos_;
  QList<Conversa> dms_;
  std::optional<LimitesAnexo> anexos_;
};

// Merges entries that share an "id": a later one replaces the earlier one's content in the earlier
// one's place. Entries without a text "id" are never merged.
QList<QJsonObject> mesclarPorId(const QJsonValue& mensagens);

// The channel requests of one company, or of a meeting's chat in meeting mode (where the
// conversation id is the meeting code). Keeps no request state but the attachment limits, which
// the last completed request that carries them overwrites.
class CanaisApi {
public:
  CanaisApi(Api api, QString empresa, bool modoReuniao = false);

  // "/api/orgs/{org}/channels".
  QString raiz() const;
  const QString& empresa() const { return empresa_; }
  bool modoReuniao() const { return modoReuniao_; }
  const Api& api() const { return api_; }
  // None until a request set them, or when the last answer had none (no attachments then).
  std::optional<LimitesAnexo> limitesAnexo() const { return *limites_; }

  nucleo::Tarefa<Catalogo> listar() const;
  // Sends a text message; the answer's "messages" with duplicates merged. With a client id the
  // service stores a repeated send of the same message once.
  nucleo::Tarefa<QList<QJsonObject>> mensagens(QString conversa, QString texto,
                                               std::optional<QString> clienteId = {}) const;
  struct Pagina {
    std::optional<QString> antes;
    std::optional<QString> depois;
  };
  nucleo::Tarefa<QJsonObject> pagina(QString conversa, Pagina limites = {}) const;
  // Refused here, without a request, when the catalog does not allow it.
  nucleo::Tarefa<> criar(Catalogo catalogo, QString tipo, QString nome, QString acesso) const;
  nucleo::Tarefa<QJsonObject> entrar(QString canalDeVoz) const;
  // The company's members (GET /api/orgs/{org}, 12 s).
  nucleo::Tarefa<QList<Membro>> membros() const;
  nucleo::Tarefa<> sair(QString canalDeVoz, QString sessao) const;

  // The message path of a conversation: channel or meeting.
  QString caminhoMensagens(const QString& conversa) const;

private:
  Api api_;
  QString empresa_;
  bool modoReuniao_;
  // Shared by copies, so any copy's answer updates what the chats read.
  std::shared_ptr<std::optional<LimitesAnexo>> limites_;
};

} // namespace canais

Q_DECLARE_OPERATORS_FOR_FLAGS(canais::Direitos)
