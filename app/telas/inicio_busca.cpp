/*
 * Gathers the places one can go to into a flat list, narrows it by name as the user types and lets
 * one be picked in a dialog. destinosDe builds the list; escolherDestino shows it and, on each
 * change of the text, refills both the list widget and the shared visiveis through filtrar. The
 * two must keep the same order, because the dialog ends with a row number that is then looked up
 * in visiveis.
 */
#include "telas/inicio_busca.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QSet>
#include <QVBoxLayout>

#include "nucleo/guarda.h"
#include "telas/config_comum.h"

namespace telas {

QString semAcentos(const QString& texto) {
  // Form D splits "ã" into "a" and a combining tilde, which the loop can then drop. Without this
  // step a precomposed letter would keep its accent.
  const QString decomposto = texto.normalized(QString::NormalizationForm_D);
  QString r;
  r.reserve(decomposto.size());
  for (const QChar c : decomposto)
    if (c.category() != QChar::Mark_NonSpacing) r.append(c);
  return r.toCaseFolded();
}

QList<Destino> destinosDe(const std::optional<canais::Catalogo>& catalogo,
                          const QList<canais::Membro>& membros, const QString& eu) {
  QList<Destino> r;
  // Filled while the conversations are added, so the members loop has to come last. Without a
  // catalog it stays empty, and each member other than eu is offered as a person.
  QSet<QString> comConversa;
  if (catalogo) {
    for (const canais::Canal& c : catalogo->texto())
      if (c.acessivel())
        r.append({Destino::Tipo::canal, c.id(), c.nome(), QStringLiteral("Canal")});
    for (const canais::Canal& c : catalogo->voz())
      if (c.acessivel())
        r.append({Destino::Tipo::voz, c.id(), c.nome(), QStringLiteral("Canal de voz")});
    for (const canais::Conversa& c : catalogo->dms()) {
      r.append({Destino::Tipo::conversa, c.id, c.nome, QStringLiteral("Conversa")});
      comConversa.insert(c.usuario);
    }
  }
  for (const canais::Membro& m : membros)
    if (m.usuario != eu && !comConversa.contains(m.usuario))
      r.append({Destino::Tipo::pessoa, m.usuario, m.nome, m.rotuloDoPapel()});
  return r;
}

QList<Destino> filtrar(const QList<Destino>& todos, const QString& busca) {
  // Trimmed first, so a search made only of spaces counts as empty and returns the whole list.
  const QString b = semAcentos(busca.trimmed());
  if (b.isEmpty()) return todos;
  QList<Destino> r;
  for (const Destino& d : todos)
    if (semAcentos(d.nome).contains(b)) r.append(d);
  return r;
}

namespace {

// Up and down in the field move through the list; Enter takes the current line.
class CampoBusca final : public QLineEdit {
public:
  CampoBusca(QListWidget* lista, std::function<void()> escolher, QWidget* pai)
      : QLineEdit(pai), lista_(lista), escolher_(std::move(escolher)) {}

protected:
  void keyPressEvent(QKeyEvent* e) override {
    const int n = lista_->count();
    if (n > 0 && (e->key() == Qt::Key_Down || e->key() == Qt::Key_Up)) {
      const int passo = e->key() == Qt::Key_Down ? 1 : -1;
      // Wraps at both ends; adding n keeps the result from going negative. With 5 rows, Up from
      // row 0 gives (0 - 1 + 5) % 5 = 4, and Down from row 4 gives 0.
      lista_->setCurrentRow((lista_->currentRow() + passo + n) % n);
      return;
    }
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
      escolher_();
      return;
    }
    QLineEdit::keyPressEvent(e);
  }

private:
  QListWidget* lista_;
  std::function<void()> escolher_;
};

} // namespace

nucleo::Tarefa<std::optional<Destino>> escolherDestino(QWidget* tela, QList<Destino> destinos) {
  auto vivo = nucleo::guarda(tela);
  auto* d = new Dialogo(tela, QStringLiteral("Ir para"), 420);
  d->setObjectName(QStringLiteral("busca-rapida"));
  QPointer<Dialogo> dialogo = d;
  auto* lista = new QListWidget;
  lista->setObjectName(QStringLiteral("resultados"));
  lista->setFrameShape(QFrame::NoFrame);
  lista->setMinimumHeight(260);
  // Shared because the connected copy of preencher rewrites this list while the dialog is open and
  // the coroutine reads it after the wait.
  auto visiveis = std::make_shared<QList<Destino>>(destinos);
  auto* campo = new CampoBusca(
      lista,
      [dialogo, lista] {
        // With no match there is no current row (-1), so Enter leaves the dialog open.
        if (dialogo && lista->currentRow() >= 0) dialogo->concluir(lista->currentRow());
      },
      nullptr);
  campo->setObjectName(QStringLiteral("busca"));
  campo->setPlaceholderText(QStringLiteral("Canais, conversas e pessoas"));
  const auto preencher = [lista, visiveis, destinos](const QString& texto) {
    *visiveis = filtrar(destinos, texto);
    lista->clear();
    for (const Destino& x : *visiveis)
      lista->addItem((x.tipo == Destino::Tipo::canal ? QStringLiteral("# ") : QString()) + x.nome +
                     QStringLiteral("  ·  ") + x.detalhe);
    // Selecting the first match lets Enter take it without touching the arrows.
    if (lista->count() > 0) lista->setCurrentRow(0);
  };
  QObject::connect(campo, &QLineEdit::textChanged, d, preencher);
  QObject::connect(lista, &QListWidget::itemActivated, d, [dialogo, lista](QListWidgetItem* i) {
    if (dialogo) dialogo->concluir(lista->row(i));
  });
  // textChanged doesn't fire on opening, so the first fill is made by hand.
  preencher(QString());
  d->conteudo()->addWidget(campo);
  d->conteudo()->addWidget(lista);
  d->focarAoAbrir(campo);
  d->abrir();
  const int r = co_await aguardar(d);
  // The screen may have been destroyed during the wait. The range check covers a dialog closed
  // without a row and keeps at() within the list.
  if (!vivo || r < 0 || r >= visiveis->size()) co_return std::nullopt;
  co_return visiveis->at(r);
}

} // namespace telas
