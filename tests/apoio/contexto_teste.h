#pragma once
// A screen's context over doubles: the test keeps its own session, preferences and clock, and
// this holds the rest (a simulated browser, the system's brightness, a silent cue player, file
// dialogs answered by the test).
// Tests that use it link corvale_sons and corvale_auth.
#include <memory>

#include "contexto.h"
#include "plataforma/arquivos.h"
#include "plataforma/audio.h"
#include "plataforma/navegador.h"
#include "plataforma/tema_sistema.h"
#include "sons.h"
#include "visual/imagens.h"
#include "visual/lume.h"

namespace apoio {

struct ContextoTeste {
  // navegador: a browser of the test's own, or none for the one held here.
  ContextoTeste(Sessao& sessao, Preferencias& prefs, nucleo::Relogio& relogio,
                plataforma::Navegador* navegador_ = nullptr, Janela* janela = nullptr)
      : reprodutor(new plataforma::ReprodutorMemoria),
        sons(std::unique_ptr<plataforma::Reprodutor>(reprodutor), relogio, prefs),
        contexto(sessao, prefs, relogio, navegador_ ? *navegador_ : navegador, sistema, sons,
                 visual::Imagens::compartilhadas(), arquivos, janela) {}

  plataforma::NavegadorSimulado navegador;
  plataforma::TemaSistemaMemoria sistema;
  // The person's answers to the file dialogs, set by the test.
  plataforma::ArquivosMemoria arquivos;
  plataforma::ReprodutorMemoria* reprodutor; // owned by sons
  Sons sons;
  Contexto contexto;
};

} // namespace apoio
