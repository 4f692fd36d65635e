#pragma once
// The unread count on the program's taskbar button: on Windows an overlay icon in the button's
// corner (a red badge with the count), and an in-memory double for tests.
#include <QImage>
#include <QList>
#include <QPointer>
#include <QString>
#include <QtGlobal>

#include <memory>

class QWidget;

namespace plataforma {

namespace windows {
class BarraTarefas;
}

class SeloTarefas {
public:
  SeloTarefas() = default;
  virtual ~SeloTarefas() = default;
  SeloTarefas(const SeloTarefas&) = delete;
  SeloTarefas& operator=(const SeloTarefas&) = delete;

  // Shows total on the button (0: no badge). False when the taskbar did not take it; the count
  // is kept and set again once the taskbar (re)creates the button.
  virtual bool definir(qint64 total) = 0;
};

// What the badge says: the count, "99+" above 99.
QString textoDoSelo(qint64 total);
// What a screen reader says of it: "1 mensagem não lida", "120 mensagens não lidas".
QString descricaoDoSelo(qint64 total);
// The badge, lado pixels square: a red disc with a light rim and the count in white.
QImage imagemDoSelo(qint64 total, int lado);

// In memory, for tests: every count given, and whether the taskbar takes it.
class SeloTarefasMemoria final : public SeloTarefas {
public:
  bool definir(qint64 total) override {
    totais.append(total);
    return aceitar;
  }
  QList<qint64> totais;
  bool aceitar = true;
};

#ifdef Q_OS_WIN
// The overlay icon of janela's taskbar button, drawn at the window's scale. The taskbar's list
// object is created with the first badge and released with this object.
class SeloTarefasWindows final : public SeloTarefas {
public:
  explicit SeloTarefasWindows(QWidget* janela);
  ~SeloTarefasWindows() override;

  bool definir(qint64 total) override;
  // Whether the taskbar took the badge now on the button (false with none).
  bool naBarra() const { return mostrado_; }

private:
  class Filtro;
  bool aplicar();

  QPointer<QWidget> janela_;
  std::unique_ptr<windows::BarraTarefas> barra_;
  std::unique_ptr<Filtro> filtro_;
  qint64 total_ = 0;
  bool mostrado_ = false; // an overlay is on the button now
};
#endif

} // namespace plataforma
