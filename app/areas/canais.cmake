# Workspace data: the channel catalog, the channel value and the channel requests (no widgets).
corvale_area(corvale_canais
  FONTES canais/catalogo.cpp nucleo/caminho.cpp
  LIBS corvale_servicos)
