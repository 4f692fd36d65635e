/*
 * Runs the file dialogs as coroutines and hands saved files to the desktop. Both choosers build a
 * dialog with novoDialogo and give it to aguardarDialogo, which opens it, suspends until it
 * finishes or is destroyed, and disposes of it. The desktop calls first check that the path exists
 * and answer false if it doesn't.
 */
#include "plataforma/arquivos.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>

#include <QCoroSignal>
#include <memory>

#ifdef Q_OS_WIN
#include "plataforma/windows/arquivos_windows.h"
#else
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#endif

namespace plataforma {

namespace {

// Resumes once the dialog is done: closed with an answer, or destroyed with its window.
class Fim final : public QObject {
  Q_OBJECT
Q_SIGNALS:
  void pronto();
};

// The parent is the window rather than vista itself, so the dialog survives the view and goes with
// the window.
QFileDialog* novoDialogo(QWidget* vista, const QString& titulo) {
  auto* d = new QFileDialog(vista ? vista->window() : nullptr, titulo);
  // The result and the files are read after closing, so aguardarDialogo must be the one to delete
  // the dialog.
  d->setAttribute(Qt::WA_DeleteOnClose, false);
  d->setWindowModality(vista ? Qt::WindowModal : Qt::ApplicationModal);
  return d;
}

// Opens the dialog without blocking and answers its chosen files, or none.
nucleo::Tarefa<std::optional<QStringList>> aguardarDialogo(QPointer<QFileDialog> d) {
  // Held by the coroutine, not by the dialog, so that it can still signal when the dialog is
  // destroyed.
  auto fim = std::make_unique<Fim>();
  QObject::connect(d.data(), &QDialog::finished, fim.get(), &Fim::pronto);
  QObject::connect(d.data(), &QObject::destroyed, fim.get(), &Fim::pronto);
  d->open();
  co_await qCoro(fim.get(), &Fim::pronto);
  // QPointer is already null when destroyed is emitted, which tells that case from a normal close.
  if (!d) co_return std::nullopt;
  std::optional<QStringList> escolha;
  if (d->result() == QDialog::Accepted && !d->selectedFiles().isEmpty())
    escolha = d->selectedFiles();
  // The coroutine can resume inside the dialog's own finished signal, where a direct delete would
  // destroy the sender.
  d->deleteLater();
  co_return escolha;
}

QString pastaDeDownloads() {
  const QString p = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  return p.isEmpty() ? QDir::homePath() : p;
}

} // namespace

nucleo::Tarefa<std::optional<QStringList>> ArquivosSistema::escolher(QWidget* vista) {
  QFileDialog* d = novoDialogo(vista, QStringLiteral("Anexar arquivos"));
  d->setFileMode(QFileDialog::ExistingFiles);
  d->setAcceptMode(QFileDialog::AcceptOpen);
  return aguardarDialogo(QPointer<QFileDialog>(d));
}

nucleo::Tarefa<std::optional<QString>> ArquivosSistema::ondeSalvar(QWidget* vista,
                                                                   QString sugerido) {
  QFileDialog* d = novoDialogo(vista, QStringLiteral("Salvar arquivo"));
  d->setFileMode(QFileDialog::AnyFile);
  d->setAcceptMode(QFileDialog::AcceptSave);
  // Set before the name, so that a bare sugerido is offered in this folder.
  d->setDirectory(pastaDeDownloads());
  d->selectFile(sugerido);
  const auto escolha = co_await aguardarDialogo(QPointer<QFileDialog>(d));
  if (!escolha) co_return std::nullopt;
  // An accepted dialog with no files already came back as nullopt, so the list has a first entry.
  co_return escolha->constFirst();
}

bool ArquivosSistema::abrir(const QString& caminho) {
  if (!QFileInfo::exists(caminho)) return false;
  // fromLocalFile keeps a "#" as part of the name, as in "a#1.pdf", instead of starting a
  // fragment.
  return QDesktopServices::openUrl(QUrl::fromLocalFile(caminho));
}

bool ArquivosSistema::mostrarNaPasta(const QString& caminho) {
  const QFileInfo info(caminho);
  if (!info.exists()) return false;
#ifdef Q_OS_WIN
  // Kept in a variable because utf16() points into it during the call; wchar_t is 16 bits wide on
  // Windows.
  const QString nativo = QDir::toNativeSeparators(info.absoluteFilePath());
  if (windows::mostrarNaPasta(reinterpret_cast<const wchar_t*>(nativo.utf16()))) return true;
  return QDesktopServices::openUrl(QUrl::fromLocalFile(info.absolutePath()));
#else
  // The file managers' shared interface selects the file; without one, the folder opens.
  QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                  QStringLiteral("/org/freedesktop/FileManager1"),
                                                  QStringLiteral("org.freedesktop.FileManager1"),
                                                  QStringLiteral("ShowItems"));
  m << QStringList{QUrl::fromLocalFile(info.absoluteFilePath()).toString()} << QString();
  // Asynchronous, with a 2000 ms limit, so a slow file manager doesn't hold up the interface. The
  // watcher has no parent and deletes itself in the handler.
  auto* espera = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(m, 2000));
  const QUrl pasta = QUrl::fromLocalFile(info.absolutePath());
  QObject::connect(espera, &QDBusPendingCallWatcher::finished, espera,
                   [pasta](QDBusPendingCallWatcher* w) {
                     if (w->isError()) QDesktopServices::openUrl(pasta);
                     w->deleteLater();
                   });
  // Answers before the reply arrives: true means the request was sent, and a later error opens the
  // folder instead.
  return true;
#endif
}

} // namespace plataforma

#include "arquivos.moc"
