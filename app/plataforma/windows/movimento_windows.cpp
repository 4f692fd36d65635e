// The client-area animation setting of Windows ("Show animations in Windows").
#include <windows.h>

#include "plataforma/movimento.h"

namespace plataforma::windows {

std::optional<bool> animacoesLigadas() {
  BOOL ligadas = TRUE;
  if (!SystemParametersInfoW(SPI_GETCLIENTAREAANIMATION, 0, &ligadas, 0)) return std::nullopt;
  return ligadas != FALSE;
}

} // namespace plataforma::windows
