#pragma once
// The HTTP and WebSocket front of the service: one port on 127.0.0.1 for the REST interface
// under /api/, the event stream at /api/events and the browser pages under /auth/ and
// /convite/. Handlers run on the one event thread, one at a time; each either answers or
// throws ErroHttp, which becomes the JSON refusal. Password hashes run on a small worker pool
// (Resposta::adiar), so a sign-in never holds up anyone else's request.
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QSqlQuery>
#include <QTcpServer>
#include <QThreadPool>
#include <QWebSocket>
#include <QWebSocketServer>

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "banco.h"
#include "freio.h"
#include "http/conexao.h"
#include "http/http.h"

class QTimer;

namespace servico {

struct Autenticado {
  qint64 usuario = 0;
  qint64 sessao = 0;
};

class Servidor final : public QObject, private Anfitriao {
  Q_OBJECT
public:
  Servidor(Banco& banco, const Limites& limites, QObject* pai = nullptr);
  ~Servidor() override;

  // Listens on 127.0.0.1 only; port 0 lets the system choose. Answers the port, 0 on failure.
  quint16 escutar(quint16 porta);
  // http://127.0.0.1:port, the origin of every link the service hands out.
  QString origem() const;
  // Seeds the demo company and people (once per database) and prints how to sign in.
  void semearDemo();
  // Fills a channel of the demo company with n messages in one transaction (once).
  void semearHistorico(int n);

  // Bodies above these sizes are refused with 413 before any handler runs.
  static constexpr qint64 kLimiteJson = 64 * 1024;
  static constexpr qint64 kLimiteImagem = 5 * 1024 * 1024;
  // The route of new messages: the connection has already held the body to the company's
  // attachment limits (limiteDeMensagem), or to kLimiteJson when it takes no files.
  static constexpr qint64 kLimiteMensagem = std::numeric_limits<qint64>::max();

private:
  // The connections' side (Anfitriao).
  qint64 limiteDoCorpo(const QByteArray& metodo, const QStringList& segmentos) const override;
  void atender(Pedido pedido, Retorno retorno) override;
  void promover(QTcpSocket* socket) override;
  void aceitarConexoes();
  // Runs what a handler left for later (if anything) and hands the final answer on.
  void concluir(Resposta resposta, Retorno retorno);

  using Acao = std::function<Resposta(const Pedido&, const QStringList&)>;
  struct Rota {
    QByteArray metodo;
    QStringList padrao; // "*" matches one path segment, handed to the action
    qint64 limite;
    Acao acao;
  };
  void rota(const QByteArray& metodo, const QString& padrao, Acao acao,
            qint64 limite = kLimiteJson);
  Resposta despachar(const Pedido& pedido);

  // Shared helpers (servidor.cpp).
  Autenticado autenticar(const Pedido& pedido);
  QJsonObject usuarioJson(qint64 usuario);
  QJsonArray organizacoesJson(qint64 usuario);
  QJsonObject empresaJson(qint64 empresa, qint64 usuario);
  std::optional<QString> papelEm(qint64 empresa, qint64 usuario);
  // Inside an open transaction: a new session for the user; answers the bearer token.
  QByteArray abrirSessao(qint64 usuario);
  // The sign-in answer: token, user and, when given, the company to make active.
  QJsonObject respostaDeEntrada(const QByteArray& token, qint64 usuario, qint64 empresa);
  // Inside an open transaction: a company with the user as owner.
  qint64 criarEmpresa(const QString& nome, qint64 dono, bool pessoal);
  // Inside an open transaction: a fresh e-mail link; answers its token.
  QByteArray novoLinkDeEmail(qint64 usuario, const QString& finalidade, qint64 validadeMs);
  void anunciar(const QString& linha) const;

  // Accounts (contas.cpp).
  void rotasDeContas();
  Resposta registrar(const Pedido& p);
  Resposta entrar(const Pedido& p);
  Resposta sair(const Pedido& p);
  Resposta esqueci(const Pedido& p);
  Resposta reenviarConfirmacao(const Pedido& p);
  Resposta eu(const Pedido& p);
  Resposta mudarEu(const Pedido& p);
  Resposta trocarAvatar(const Pedido& p);
  Resposta removerAvatar(const Pedido& p);
  Resposta servirAvatar(const QString& chave);
  Resposta paginaConfirmar(const Pedido& p);
  Resposta paginaRedefinir(const Pedido& p);
  Resposta redefinir(const Pedido& p);

  // Companies and invites (empresas.cpp).
  void rotasDeEmpresas();
  Resposta novaEmpresa(const Pedido& p);
  Resposta verEmpresa(const QString& id, const Pedido& p);
  Resposta novoConvite(const QString& id, const Pedido& p);
  Resposta listarConvites(const QString& id, const Pedido& p);
  Resposta cancelarConvite(const QString& id, const QString& convite, const Pedido& p);
  Resposta aceitar(const Pedido& p);
  Resposta paginaConvite(const QString& codigo);
  // Inside an open transaction: makes the user a member of the invite's company and answers
  // that company's id. For an address not yet confirmed the invite is only kept for the user
  // (answer 0) and completes when the address is confirmed.
  qint64 aceitarConvite(const QString& token, qint64 usuario);
  // Inside an open transaction, once the user's address is confirmed: the invites kept for
  // them; answers the companies joined.
  QList<qint64> concluirConvitesGuardados(qint64 usuario);
  qint64 empresaDoMembro(const QString& id, qint64 usuario);

  // Simulated Google sign-in (google.cpp).
  void rotasDoGoogle();
  Resposta paginaGoogle(const Pedido& p);
  Resposta escolherGoogle(const Pedido& p);
  Resposta trocarCodigoGoogle(const Pedido& p);

  // Channels and private conversations (canais.cpp).
  void rotasDeCanais();
  Resposta catalogo(const QString& id, const Pedido& p);
  Resposta novaConversa(const QString& id, const Pedido& p);
  Resposta novoCanal(const QString& id, const Pedido& p);
  QJsonObject catalogoJson(qint64 empresa, qint64 usuario);
  QJsonArray notificacoesJson(qint64 empresa, qint64 usuario);
  QJsonArray conversasJson(qint64 empresa, qint64 usuario);
  QJsonObject conversaJson(const QSqlQuery& linha);
  // Inside an open transaction.
  qint64 criarCanal(qint64 empresa, const QString& tipo, const QString& nome, const QString& acesso,
                    qint64 autor);
  qint64 gravarMensagem(qint64 canal, qint64 autor, const QString& corpo,
                        std::optional<qint64> quando = std::nullopt);
  // A "catalog" event to the given people's connections: their channel list changed.
  void avisarCatalogo(qint64 empresa, const QList<qint64>& usuarios);
  // Demo channels, conversations and a mention (demo.cpp), once per demo company.
  void semearCanaisDemo(qint64 empresa);

  // Messages of text channels and private conversations (mensagens.cpp).
  struct Conversa {
    qint64 canal = 0;
    qint64 empresa = 0;
    bool dm = false;
    bool escreve = false; // the person may post here
    QString nome;
  };
  void rotasDeMensagens();
  // The conversation the person may read; 404 for one that does not exist or is not theirs.
  Conversa conversaDe(const QString& id, qint64 usuario);
  // Everyone who may read the conversation.
  QList<qint64> leitoresDe(const Conversa& c);
  QJsonArray mensagensJson(QSqlQuery& q, qint64 usuario);
  // 50 messages: after depois (incremental when it is a message here and fewer than 50 came
  // since), before antes, or the latest.
  QJsonObject paginaJson(qint64 canal, qint64 usuario, std::optional<qint64> depois,
                         std::optional<qint64> antes);
  Resposta mensagens(const QString& id, const Pedido& p);
  Resposta enviarMensagem(const QString& id, const Pedido& p);
  // Stores one message (the same route's text and multipart forms both end here): the body
  // rules, the client id that makes a retry store nothing twice, anexar(mensagem) inside the same
  // transaction for files, mention notifications and the "messages" event. Answers the latest page.
  Resposta novaMensagem(const Conversa& c, qint64 autor, const QString& texto,
                        const std::optional<QString>& cliente,
                        const std::function<void(qint64 mensagem)>& anexar,
                        bool temArquivos = false);
  // The multipart form of a send (files); the attachments side serves it.
  Resposta mensagemComArquivos(const Conversa& c, qint64 autor, const Pedido& p);
  // Notifications for the readers a body mentions (inside the open transaction); who they are.
  QList<qint64> notificarMencoes(const Conversa& c, qint64 autor, const QString& corpo);
  // A "messages" event with the channel to the readers' connections.
  void avisarMensagens(const Conversa& c);
  // The main screen's meetings placeholder, the bell's read mark and the platform
  // administration (plataforma.cpp).
  void rotasDaPlataforma();
  Resposta lerNotificacao(const QString& id, const Pedido& p);
  Resposta contasDaPlataforma(const Pedido& p);
  Resposta desativarConta(const QString& id, const Pedido& p);
  // The signed-in platform administrator; 403 for anyone else.
  qint64 adminDaPlataforma(const Pedido& p);
  // A deactivated account gets no new session.
  void recusarSeDesativada(qint64 usuario);
  void semearPlataformaDemo();

  // Attachments and read marks (anexos.cpp).
  void rotasDeAnexos();
  // The body limit of a message with files: the company's total plus the form's own bytes.
  std::optional<qint64> limiteDeMensagem(const QStringList& segmentos) const;
  QString pastaDeAnexos();
  Resposta baixarAnexo(const QString& canal, const QString& anexo, const Pedido& p);
  Resposta marcarLido(const QString& canal, const Pedido& p);

  // Event stream (eventos.cpp).
  struct Ouvinte {
    std::unique_ptr<QWebSocket> ws;
    qint64 usuario = 0;
    qint64 sessao = 0;
    QTimer* prazo = nullptr;
  };
  void aceitarWs();
  void quadroRecebido(QWebSocket* ws, const QString& texto);
  void esquecerWs(QWebSocket* ws);
  Ouvinte* ouvinte(QWebSocket* ws);
  // An "org" event to every connected member of the company.
  void avisarEmpresa(qint64 empresa);
  // An "org" event to one user's connections (their list of companies changed).
  void avisarUsuario(qint64 usuario, qint64 empresa);
  // An "org" event to every company the user belongs to (their profile shows there).
  void avisarEmpresasDe(qint64 usuario);
  void encerrarConexoesDaSessao(qint64 sessao);
  void encerrarConexoesDoUsuario(qint64 usuario);

  Banco& banco_;
  Limites limites_;
  quint16 porta_ = 0;
  std::vector<Rota> rotas_;
  QTcpServer tcp_;
  QWebSocketServer ws_;
  QHash<QString, int> porEndereco_;
  int conexoes_ = 0;
  // Failed sign-ins per e-mail and per client address; simulated Google submissions.
  Freio falhasPorEmail_;
  Freio falhasPorEndereco_;
  Freio googlePorEndereco_;
  std::vector<Ouvinte> ouvintes_;
  // Last: it is waited for first, so no hash outlives what its answer needs.
  QThreadPool trabalhadores_;
};

// Milliseconds since the epoch, and that instant as ISO-8601 text in UTC.
qint64 agora();
QString iso(qint64 ms);

} // namespace servico
