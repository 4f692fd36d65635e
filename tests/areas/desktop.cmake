# Desktop integration: sound cues and kits, window controller, tray, start with the system, title bar.
corvale_teste(teste_sons FONTES desktop/teste_sons.cpp LIBS corvale_sons)
