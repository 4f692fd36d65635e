# The main screen with the real widgets, against the scripted server.
corvale_teste(teste_inicio FONTES inicio/teste_inicio.cpp
  LIBS corvale_inicio corvale_sons corvale_auth corvale_apoio)
