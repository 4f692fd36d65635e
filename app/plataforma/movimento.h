#pragma once
// The platform's request to reduce motion. On Windows: the client-area animation setting; on Linux
// the desktop's setting where the desktop portal exposes one; everywhere the environment switch
// CORVALE_SEM_ANIMACAO=1. Tests may force either answer.
#include <optional>

namespace plataforma {

// Whether the system asks applications to skip animations.
bool movimentoReduzido();
// Forces the answer (tests, or a preference); none returns to the system's answer.
void forcarMovimentoReduzido(std::optional<bool> valor);
// What the desktop's settings say (the portal reader keeps it current); none when unknown.
void definirMovimentoDoDesktop(std::optional<bool> reduzido);

namespace windows {
// The system's client-area animation setting (SPI_GETCLIENTAREAANIMATION): true when animations
// are on; none when it cannot be read. Only built on Windows.
std::optional<bool> animacoesLigadas();
} // namespace windows

} // namespace plataforma
