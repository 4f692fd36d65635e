#pragma once
// Files of the person's disk: choosing files to send, choosing where to save one, files dropped
// on a view, and handing a saved file to the system (open it, show it in its folder). The
// dialogs never block: each call opens the system's dialog and finishes when the person closes it.
#include <QList>
#include <QMimeData>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

#include "nucleo/tarefa.h"

class QWidget;

namespace plataforma {

class Arquivos {
public:
  virtual ~Arquivos() = default;

  // The picker for several existing files, without a type filter, over vista's window (or
  // alone when vista is null). None when the person cancels or the dialog goes with its window.
  // The caller checks its own lifetime afterwards, as after any wait.
  virtual nucleo::Tarefa<std::optional<QStringList>> escolher(QWidget* vista) = 0;
  // The save dialog, offering sugerido (a bare file name) in the Downloads folder; the system
  // asks before an existing file is replaced. None when cancelled.
  virtual nucleo::Tarefa<std::optional<QString>> ondeSalvar(QWidget* vista, QString sugerido) = 0;
  // Opens a saved file with the system's program for it. False when nothing could open it.
  virtual bool abrir(const QString& caminho) = 0;
  // Shows the file's folder with the file selected (where the system can select it).
  virtual bool mostrarNaPasta(const QString& caminho) = 0;

  // The local files of a drop, in order; remote URLs and other data are left out.
  static QStringList soltos(const QMimeData* dados) {
    QStringList caminhos;
    if (!dados || !dados->hasUrls()) return caminhos;
    const QList<QUrl> urls = dados->urls();
    for (const QUrl& u : urls)
      if (u.isLocalFile() && !u.toLocalFile().isEmpty()) caminhos.append(u.toLocalFile());
    return caminhos;
  }
};

// The system's dialogs (QFileDialog opened with open(), native where the platform has them) and
// desktop services; on Windows, Explorer selects the file.
class ArquivosSistema final : public Arquivos {
public:
  nucleo::Tarefa<std::optional<QStringList>> escolher(QWidget* vista) override;
  nucleo::Tarefa<std::optional<QString>> ondeSalvar(QWidget* vista, QString sugerido) override;
  bool abrir(const QString& caminho) override;
  bool mostrarNaPasta(const QString& caminho) override;
};

// For tests: the person's answers are given beforehand, and what was asked is kept.
class ArquivosMemoria final : public Arquivos {
public:
  // Answers of the picker and of the save dialog, in order; once they run out, a cancel.
  QList<std::optional<QStringList>> escolhas;
  QList<std::optional<QString>> destinos;
  // When set, every dialog waits for this task before it answers, as a person takes time to
  // choose (for example a wait on a manual clock).
  std::function<nucleo::Tarefa<>()> espera;
  bool abre = true; // false: no program opens files or folders

  int pedidosDeEscolha = 0;
  QStringList sugeridos; // every suggested save name, in order
  QStringList abertos;
  QStringList mostrados;

  nucleo::Tarefa<std::optional<QStringList>> escolher(QWidget*) override {
    ++pedidosDeEscolha;
    if (espera) co_await espera();
    if (escolhas.isEmpty()) co_return std::nullopt;
    co_return escolhas.takeFirst();
  }
  nucleo::Tarefa<std::optional<QString>> ondeSalvar(QWidget*, QString sugerido) override {
    sugeridos.append(sugerido);
    if (espera) co_await espera();
    if (destinos.isEmpty()) co_return std::nullopt;
    co_return destinos.takeFirst();
  }
  bool abrir(const QString& caminho) override {
    abertos.append(caminho);
    return abre;
  }
  bool mostrarNaPasta(const QString& caminho) override {
    mostrados.append(caminho);
    return abre;
  }
};

} // namespace plataforma
