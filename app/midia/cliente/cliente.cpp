/*
 * Lookups common to every implementation of the media client, built on its virtual getters.
 */
#include "midia/cliente/cliente.h"

namespace midia {

Publicacao* Participante::publicacao(Fonte fonte) const {
  Publicacao* achada = nullptr;
  // No early return: of two camera publications, the later in the list wins.
  for (Publicacao* p : publicacoes())
    if (p->fonte() == fonte) achada = p;
  return achada;
}

Participante* Sala::remoto(const QString& identidade) const {
  for (Participante* p : remotos())
    if (p->identidade() == identidade) return p;
  return nullptr;
}

OpcoesCapturaVideo Sala::capturaDeCameraPadrao() const {
  OpcoesCapturaVideo o = opcoes().capturaDeCamera;
  if (auto escolhida = dispositivo(TipoDispositivo::entradaDeVideo)) o.dispositivo = escolhida;
  return o;
}

} // namespace midia
