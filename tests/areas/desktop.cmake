# Desktop integration: sound cues and kits, window controller, tray, start with the system, title bar.
corvale_teste(teste_sons FONTES desktop/teste_sons.cpp LIBS corvale_sons)
corvale_teste(teste_janela FONTES desktop/teste_janela.cpp LIBS corvale_desktop)
# Notifications through the tray and the taskbar button's badge.
corvale_teste(teste_avisos FONTES desktop/teste_avisos.cpp LIBS corvale_desktop)
corvale_teste(teste_inicio_sistema FONTES desktop/teste_inicio_sistema.cpp LIBS corvale_desktop)
get_property(_pasta_sons GLOBAL PROPERTY CORVALE_PASTA_SONS)
corvale_teste(teste_kits FONTES desktop/teste_kits.cpp LIBS corvale_sons)
target_compile_definitions(teste_kits PRIVATE CORVALE_PASTA_SONS="${_pasta_sons}")
corvale_teste(teste_topo FONTES desktop/teste_topo.cpp LIBS corvale_desktop)
corvale_teste(teste_janela_minima FONTES desktop/teste_janela_minima.cpp
  LIBS corvale_entrada corvale_sons corvale_desktop corvale_apoio)
if(NOT WIN32)
  # ./dev run's script: the port check and stopping only what it started.
  add_test(NAME teste_rodar COMMAND bash ${PROJECT_SOURCE_DIR}/tests/desktop/teste_rodar.sh)
  set_tests_properties(teste_rodar PROPERTIES TIMEOUT 60)
  # Starts a session bus of its own (dbus-daemon) with a stand-in desktop portal on it.
  corvale_teste(teste_portal FONTES desktop/teste_portal.cpp LIBS corvale_servicos)
endif()
