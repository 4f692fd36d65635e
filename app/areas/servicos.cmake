# Core services: REST client, session, local preferences, event stream, application lifecycle,
# the system's light/dark choice and its notifications (no widgets).
set(_servicos_windows)
set(_servicos_linux)
if(WIN32)
  set(_servicos_windows plataforma/windows/tema_sistema_windows.cpp
    plataforma/windows/arquivos_windows.cpp)
else()
  # The desktop portal's appearance settings, over the session bus.
  set(_servicos_linux plataforma/portal.cpp)
endif()
corvale_area(corvale_servicos
  FONTES
    api.cpp contas.cpp sessao.cpp eventos.cpp preferencias.cpp
    plataforma/ciclo.cpp plataforma/tema_sistema.cpp plataforma/notificacoes.cpp
    ${_servicos_windows} ${_servicos_linux}
  LIBS corvale_nucleo corvale_tema Qt6::Network Qt6::WebSockets QCoro6::Network QCoro6::WebSockets)
if(WIN32)
  target_link_libraries(corvale_servicos PUBLIC advapi32 shell32 ole32)
else()
  find_package(Qt6 REQUIRED COMPONENTS DBus)
  target_link_libraries(corvale_servicos PUBLIC Qt6::DBus)
endif()
