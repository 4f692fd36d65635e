// Compiled by the build tests only, once per CASO: every case but 0 leaves out a dependency and
// must not compile; case 0 is the complete form and must (so a failure means the omission).
#include <memory>

#include "api.h"
#include "contexto.h"
#include "plataforma/arquivos.h"
#include "plataforma/audio.h"
#include "raiz.h"
#include "sons.h"
#include "telas/entrada.h"

void montar(Sessao& sessao, Preferencias& prefs, nucleo::Relogio& relogio,
            plataforma::Navegador& navegador, plataforma::TemaSistema& sistema, Sons& sons,
            visual::Imagens& imagens, plataforma::Arquivos& arquivos, Janela* janela) {
#if CASO == 0
  const Contexto c(sessao, prefs, relogio, navegador, sistema, sons, imagens, arquivos, janela);
  EntradaTela entrada(c);
  CorvaleEnterprise raiz(c, Telas{});
  Sons outros(std::make_unique<plataforma::ReprodutorMemoria>(), relogio, prefs);
  const Api api(QString(), QString(), &relogio);
#elif CASO == 1
  // The window controller left out.
  const Contexto c(sessao, prefs, relogio, navegador, sistema, sons, imagens, arquivos);
  (void)c;
#elif CASO == 2
  // A screen given only the session.
  EntradaTela entrada(sessao);
#elif CASO == 3
  // The root view given only the session.
  CorvaleEnterprise raiz(sessao, Telas{});
#elif CASO == 4
  // A cue player without preferences.
  Sons outros(std::make_unique<plataforma::ReprodutorMemoria>(), relogio);
#elif CASO == 5
  // A REST client without a clock.
  const Api api{QString(), QString()};
#endif
  (void)sessao, (void)prefs, (void)relogio, (void)navegador, (void)sistema, (void)sons,
      (void)imagens, (void)arquivos, (void)janela;
}
