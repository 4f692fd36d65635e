#pragma once
// Views that draw off the UI thread (the sign-in panel's waves): a screenshot waits for them.
#include <QTest>
#include <QWidget>

#include "visual/capa.h"

namespace apoio {

// True once every such view in w (w included) shows its drawing in full; false after 5 s.
inline bool esperarDesenhos(QWidget* w) {
  return QTest::qWaitFor(
      [w] {
        QList<visual::FundoOndas*> fundos = w->findChildren<visual::FundoOndas*>();
        if (auto* proprio = qobject_cast<visual::FundoOndas*>(w)) fundos.append(proprio);
        for (auto* f : fundos)
          if (!f->pronto()) {
            w->grab(); // a view that was never drawn asks for its drawing when painted
            return false;
          }
        return true;
      },
      5000);
}

} // namespace apoio
