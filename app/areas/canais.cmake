# Workspace data: the channel catalog, the channel value and the channel requests (no widgets).
corvale_area(corvale_canais
  FONTES canais/catalogo.cpp
  LIBS corvale_servicos)

# Workspace views over that data.
corvale_area(corvale_canais_vistas WIDGETS
  FONTES canais/mensagens.cpp canais/criar.cpp
  LIBS corvale_canais corvale_visual)
