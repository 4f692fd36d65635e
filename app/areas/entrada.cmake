# Sign-in: the Google sign-in flow and its platform pieces (no widgets), then the sign-in screen.
set(_entrada_plataforma plataforma/navegador.cpp plataforma/aleatorio.cpp)
if(WIN32)
  list(APPEND _entrada_plataforma plataforma/windows/navegador_windows.cpp)
endif()
corvale_area(corvale_auth
  FONTES auth/google_login.cpp ${_entrada_plataforma}
  LIBS corvale_servicos corvale_nucleo Qt6::Gui Qt6::Network QCoro6::Core QCoro6::Network)

corvale_area(corvale_entrada WIDGETS
  FONTES telas/entrada.cpp telas/entrada_painel.cpp telas/entrada_partes.h telas/entrada_estilo.cpp
  LIBS corvale_auth corvale_servicos corvale_visual corvale_desktop)
