#pragma once
// Where the main window opens: the place it had last time when that is still on a screen, the
// first-start place otherwise, stepped aside from another window of this program it would cover.
// Plus the small registry through which the program's open windows see each other.
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>

#include <memory>
#include <optional>

class QLockFile;

namespace plataforma {

// The first-start place and size, in logical pixels.
inline constexpr QRect kGeometriaInicial{10, 10, 1280, 720};
// The smallest window that keeps the narrow sign-in form whole (title bar included).
inline constexpr QSize kTamanhoMinimo{400, 560};
// How far a new window steps aside from one it would cover.
inline constexpr int kDegrau = 32;

// The rectangle to open with. salva: last time's normal rectangle; telas: the available areas of
// the screens connected now; outras: the rectangles of this program's other open windows.
// A saved rectangle counts only when a grabbable part of its title bar is on some screen; it is
// then kept within the screen it is mostly on. Otherwise the first-start place is used.
QRect geometriaInicial(const std::optional<QRect>& salva, const QList<QRect>& telas,
                       const QList<QRect>& outras, QSize minimo = kTamanhoMinimo);

// The program's open windows, across processes.
class PresencaJanelas {
public:
  virtual ~PresencaJanelas() = default;
  // The rectangles the other open windows published.
  virtual QList<QRect> outras() const = 0;
  // Publishes this window's rectangle.
  virtual void publicar(QRect r) = 0;
};

// One lock file and one rectangle file per open window in a folder of the user's runtime
// files. A lock left by a process that ended counts as free, so a crash leaves nothing behind.
class PresencaArquivos final : public PresencaJanelas {
public:
  // pasta empty: the user's runtime folder.
  explicit PresencaArquivos(QString pasta = {});
  ~PresencaArquivos() override;
  QList<QRect> outras() const override;
  void publicar(QRect r) override;
  // The slot this window holds; -1 when none could be taken (then nothing is published).
  int vaga() const { return vaga_; }

private:
  QString caminho(int vaga, const char* extensao) const;
  QString pasta_;
  std::unique_ptr<QLockFile> trava_;
  int vaga_ = -1;
};

// In memory, for tests.
class PresencaMemoria final : public PresencaJanelas {
public:
  QList<QRect> outras() const override { return outras_; }
  void publicar(QRect r) override { publicado = r; }
  QList<QRect> outras_;
  std::optional<QRect> publicado;
};

} // namespace plataforma
