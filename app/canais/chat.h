#pragma once
// The message view of one conversation (a text channel, a private conversation, a meeting's
// chat): loads the latest messages, keeps them current from events and a timer, pages back,
// sends text and files. Opening another conversation builds a fresh view.
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <optional>

#include "api.h"
#include "canais/catalogo.h"
#include "canais/chat_mensagem.h"
#include "nucleo/tarefa.h"

class Contexto;
class Eventos;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;
class QStackedWidget;

namespace nucleo {
class Temporizador;
}

namespace canais {

class FaixaPendentes;
class Rascunhos;
class VistaMensagens;

class ChatCanal : public QWidget {
  Q_OBJECT
public:
  enum class Tipo {
    canal,    // a text channel: channel style
    conversa, // a private conversation: bubble style, "dm" cue
    reuniao   // a meeting's chat: requester in meeting mode, no event stream
  };

  // eventos is the session's event stream, or null (the meeting chat). rascunhos holds the unsent
  // texts, owned by the parent so they outlive this view.
  ChatCanal(Contexto& contexto, CanaisApi api, Canal conversa, Tipo tipo, Eventos* eventos,
            Rascunhos& rascunhos, QWidget* pai = nullptr);
  ~ChatCanal() override;

  const Canal& conversa() const { return conversa_; }
  Tipo tipo() const { return tipo_; }

  // Loads the latest messages, or with enviar sends the composer's text and the pending files.
  nucleo::Tarefa<> carregar(bool enviar = false);
  // Loads the page before the oldest shown message.
  nucleo::Tarefa<> anteriores();
  // (Re)starts the refresh timer: 60 s while the event stream is connected, else 3 s.
  void agendar();
  // A floating notice at the bottom of the chat for 2 seconds.
  void aviso(const QString& texto);
  // Adds files to the pending ones within the limits; without a list it opens the file picker.
  nucleo::Tarefa<> adicionar(std::optional<QStringList> arquivos = std::nullopt);
  // Downloads an attachment to a place the person picks.
  nucleo::Tarefa<> salvar(Anexo anexo);

  // What is shown, for the parent and tests.
  const ListaMensagens& mensagens() const;
  bool carregou() const { return !primeiraCarga_; }
  bool temMais() const { return temMais_; }
  bool enviando() const { return enviando_; }
  const std::optional<QString>& erroDeCarga() const { return erroCarga_; }
  const std::optional<QString>& erroDeEnvio() const { return erroEnvio_; }
  const QStringList& pendentes() const { return pendentes_; }
  const std::optional<QString>& clienteId() const { return clienteId_; }
  QLineEdit* compositor() const { return campo_; }
  VistaMensagens* vista() const { return vista_; }
  // The notice shown now ("" when none).
  QString avisoAtual() const;

Q_SIGNALS:
  // A send succeeded: the last message of the new list.
  void enviada(const canais::Mensagem& ultima);
  // A load or send succeeded: the last message's id.
  void lida(const QString& id);
  // Every ErroApi of a load or send, for the parent (401 signs out, 403/404 reloads or closes).
  void falhou(const ErroApi& erro);

protected:
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dropEvent(QDropEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

private:
  void montar();
  void redesenhar();
  void aoEvento(const QJsonObject& evento);
  void textoMudou(const QString& texto);
  void removerPendente(int i);
  bool anexosDisponiveis() const;
  void aplicarLista(const QList<Mensagem>& nova, bool substituir, std::optional<bool> temMais,
                    bool incremental);

  Contexto& contexto_;
  CanaisApi api_;
  Canal conversa_;
  Tipo tipo_;
  QPointer<Eventos> eventos_;
  Rascunhos& rascunhos_;

  std::unique_ptr<ListaMensagens> lista_;
  bool temLista_ = false; // none until the first load ends
  bool temMais_ = false;
  bool carregandoAnteriores_ = false;
  bool primeiraCarga_ = true;
  bool enviando_ = false;
  bool carregando_ = false;
  quint64 serie_ = 0;
  std::optional<QString> erroCarga_;
  std::optional<QString> erroEnvio_;
  QStringList pendentes_;
  std::optional<QString> clienteId_;
  bool adicionando_ = false;
  // Text sends carry an idempotency key too, kept until the send succeeds.
  std::optional<QString> clienteIdTexto_;
  QString textoDoClienteId_;
  // The files of the send that runs now.
  QStringList pendentesDoEnvio_;
  // After a send whose answer did not meet the shown messages: the next load asks from here.
  std::optional<QString> depoisDaLacuna_;

  std::unique_ptr<nucleo::Temporizador> timer_;
  std::unique_ptr<nucleo::Temporizador> timerAviso_;

  QStackedWidget* area_ = nullptr;
  QWidget* progresso_ = nullptr;
  QWidget* vazio_ = nullptr;
  QLabel* vazioIcone_ = nullptr;
  QLabel* vazioTitulo_ = nullptr;
  QLabel* vazioDica_ = nullptr;
  VistaMensagens* vista_ = nullptr;
  QPushButton* tentar_ = nullptr;
  QProgressBar* barraEnvio_ = nullptr;
  FaixaPendentes* faixa_ = nullptr;
  QWidget* linhaCompositor_ = nullptr;
  QLineEdit* campo_ = nullptr;
  QToolButton* anexar_ = nullptr;
  QToolButton* enviar_ = nullptr;
  QLabel* somenteLeitura_ = nullptr;
  QLabel* aviso_ = nullptr;
};

} // namespace canais
