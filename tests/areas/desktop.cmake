# Desktop integration: sound cues and kits, window controller, tray, start with the system, title bar.
corvale_teste(teste_sons FONTES desktop/teste_sons.cpp LIBS corvale_sons)
corvale_teste(teste_janela FONTES desktop/teste_janela.cpp LIBS corvale_desktop)
corvale_teste(teste_inicio_sistema FONTES desktop/teste_inicio_sistema.cpp LIBS corvale_desktop)
get_property(_pasta_sons GLOBAL PROPERTY CORVALE_PASTA_SONS)
corvale_teste(teste_kits FONTES desktop/teste_kits.cpp LIBS corvale_sons)
target_compile_definitions(teste_kits PRIVATE CORVALE_PASTA_SONS="${_pasta_sons}")
corvale_teste(teste_topo FONTES desktop/teste_topo.cpp LIBS corvale_desktop)
corvale_teste(teste_janela_minima FONTES desktop/teste_janela_minima.cpp
  LIBS corvale_entrada corvale_desktop corvale_apoio)
