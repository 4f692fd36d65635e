/*
 * Opens pages through the system's default handler, or plays a browser's part inside the process.
 * The Windows path starts a helper process and suspends until its handle is signalled; elsewhere
 * the call completes without suspending. The simulated path records the page, builds the loopback
 * return from its query and lets the reply arrive later, storing the answer before respondido is
 * emitted.
 */
#include "plataforma/navegador.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrlQuery>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#include <QWinEventNotifier>

#include <QCoroSignal>

#include "plataforma/windows/navegador_windows.h"
#else
#include <QDesktopServices>
#endif

namespace plataforma {

#ifdef Q_OS_WIN
nucleo::Tarefa<bool> NavegadorSistema::abrir(QUrl pagina) {
  const QString texto = QString::fromLatin1(pagina.toEncoded());
  // The pointer leads into texto, a local of the coroutine, so the buffer lasts through the call.
  void* processo = windows::abrirNoNavegador(reinterpret_cast<const wchar_t*>(texto.utf16()));
  if (!processo) co_return false;
  // rundll32 returns once the shell has passed the page on; wait for it without blocking. The
  // wait is a queued connection, which carries activated(HANDLE) only once "HANDLE" is known.
  qRegisterMetaType<HANDLE>("HANDLE");
  QWinEventNotifier aviso(processo);
  co_await qCoro(&aviso, &QWinEventNotifier::activated);
  // The notifier must stop watching the handle before the handle is closed.
  aviso.setEnabled(false);
  windows::fecharProcesso(processo);
  co_return true;
}
#else
nucleo::Tarefa<bool> NavegadorSistema::abrir(QUrl pagina) {
  co_return QDesktopServices::openUrl(pagina);
}
#endif

NavegadorSimulado::NavegadorSimulado(QObject* pai)
    : QObject(pai), rede_(new QNetworkAccessManager(this)) {
  rede_->setProxy(QNetworkProxy::NoProxy);
}

NavegadorSimulado::~NavegadorSimulado() = default;

nucleo::Tarefa<bool> NavegadorSimulado::abrir(QUrl pagina) {
  paginas.append(pagina);
  if (!inicia) co_return false;
  if (!volta) co_return true;

  const QUrlQuery consulta(pagina);
  QUrl retorno;
  retorno.setScheme(QStringLiteral("http"));
  retorno.setHost(QStringLiteral("127.0.0.1"));
  // A missing or non-numeric port becomes 0, because toInt yields 0 on failure.
  retorno.setPort(consulta.queryItemValue(QStringLiteral("port")).toInt());
  retorno.setPath(caminho);
  QUrlQuery parametros;
  parametros.addQueryItem(QStringLiteral("code"), codigo);
  parametros.addQueryItem(QStringLiteral("state"),
                          consulta.queryItemValue(QStringLiteral("state")));
  retorno.setQuery(parametros);

  // Like a real browser, the return comes later, after the opener has already finished.
  QNetworkRequest pedido(retorno);
  pedido.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                      QNetworkRequest::ManualRedirectPolicy);
  QNetworkReply* resposta = rede_->get(pedido);
  // With this as context, the lambda is dropped if the simulator is destroyed first.
  connect(resposta, &QNetworkReply::finished, this, [this, resposta] {
    // Without an HTTP answer, such as a refused connection, the attribute is invalid and status
    // becomes 0.
    status = resposta->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    destino = resposta->rawHeader("Location");
    cabecalhos = resposta->rawHeaderPairs();
    corpo = resposta->readAll();
    resposta->deleteLater();
    Q_EMIT respondido();
  });
  co_return true;
}

} // namespace plataforma
