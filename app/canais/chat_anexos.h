#pragma once
// The chat's pieces for files about to be sent: the check of the company's limits and the strip
// of pending files with their thumbnails.
#include <QHash>
#include <QPixmap>
#include <QScrollArea>
#include <QStringList>

#include "canais/catalogo.h"

class QHBoxLayout;

namespace canais {

struct ResultadoAdicao {
  enum Tipo { aceito, arquivosDemais, grandeDemais, ilegivel } tipo = aceito;
  QList<qint64> tamanhos; // of the new files, when read
};

// Whether the new files may join the pending ones: their count, then each size and the running
// total of pending followed by new files. A file whose size cannot be read is ilegivel.
ResultadoAdicao conferirAdicao(const QStringList& pendentes, const QStringList& novos,
                               const LimitesAnexo& limites);

// The last component of a path, cut at "/" and "\".
QString nomeDoArquivo(const QString& caminho);
// Whether the name is of a picture the strip shows as a thumbnail (jpg, jpeg, png, webp).
bool ehImagem(const QString& nome);

// One chip per pending file: its name, a round thumbnail for pictures, a delete button.
class FaixaPendentes : public QScrollArea {
  Q_OBJECT
public:
  explicit FaixaPendentes(QWidget* pai = nullptr);
  void definir(const QStringList& arquivos, bool travada);
  // The thumbnail decoded for a path (null while it decodes or when it cannot be read).
  QPixmap miniatura(const QString& caminho) const { return miniaturas_.value(caminho); }
  bool decodificando() const { return !emAndamento_.isEmpty(); }

Q_SIGNALS:
  void remover(int indice);
  void miniaturaPronta(const QString& caminho);

private:
  void reconstruir();
  void decodificar(const QString& caminho);

  QStringList arquivos_;
  bool travada_ = false;
  QWidget* conteudo_;
  QHBoxLayout* linha_;
  QHash<QString, QPixmap> miniaturas_;
  QSet<QString> emAndamento_;
  QSet<QString> falharam_;
};

} // namespace canais
