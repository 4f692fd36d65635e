// The audio plug-in: the multimedia libraries and their codecs load with the first cue instead
// of with the program. The player drives the effect through its properties and signals.
#include <QSoundEffect>

extern "C" Q_DECL_EXPORT QObject* corvale_criar_efeito(QObject* pai) {
  return new QSoundEffect(pai);
}
