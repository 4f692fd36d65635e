# Workspace data, against the scripted server over real HTTP on 127.0.0.1.
corvale_teste(teste_catalogo FONTES canais/teste_catalogo.cpp LIBS corvale_canais corvale_apoio)
