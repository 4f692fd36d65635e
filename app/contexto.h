#pragma once
// What start-up hands down to the root view and from there to every screen: the session, the
// preferences, the clock, the platform services, the sounds, the images and the files. Built once
// in main (tests build their own over doubles). Every dependency is a constructor argument, so
// leaving one out does not compile; nothing falls back to a process-wide object.

class Janela;
class Preferencias;
class Sessao;
class Sons;

namespace nucleo {
class Relogio;
}
namespace plataforma {
class Arquivos;
class Navegador;
class TemaSistema;
} // namespace plataforma
namespace visual {
class Imagens;
}

class Contexto {
public:
  // janela is the window controller, or null where there is none: screens then show the
  // standard title bar, with no drag area and no window buttons.
  Contexto(Sessao& sessao_, Preferencias& prefs_, nucleo::Relogio& relogio_,
           plataforma::Navegador& navegador_, plataforma::TemaSistema& sistema_, Sons& sons_,
           visual::Imagens& imagens_, plataforma::Arquivos& arquivos_, Janela* janela_)
      : sessao(sessao_),
        prefs(prefs_),
        relogio(relogio_),
        navegador(navegador_),
        sistema(sistema_),
        sons(sons_),
        imagens(imagens_),
        arquivos(arquivos_),
        janela(janela_) {}

  Sessao& sessao;
  Preferencias& prefs;
  // Every timer and delay.
  nucleo::Relogio& relogio;
  // Opens pages in the person's browser (Google sign-in).
  plataforma::Navegador& navegador;
  // The system's light or dark choice, for the "sistema" theme mode.
  plataforma::TemaSistema& sistema;
  Sons& sons;
  // Pictures from the service (avatars, logos, covers).
  visual::Imagens& imagens;
  // The file dialogs, dropped files, and opening saved files (attachments).
  plataforma::Arquivos& arquivos;
  Janela* janela;
};
