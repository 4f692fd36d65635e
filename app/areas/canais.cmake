# Workspace data: the channel catalog, the channel value and the channel requests (no widgets).
corvale_area(corvale_canais
  FONTES canais/catalogo.cpp
  LIBS corvale_servicos)

# Workspace views over that data.
corvale_area(corvale_canais_vistas WIDGETS
  FONTES canais/mensagens.cpp canais/criar.cpp
  LIBS corvale_canais corvale_visual)

# The team view and the company home (widgets), over the voice session's state.
corvale_area(corvale_equipe WIDGETS
  FONTES canais/equipe.cpp canais/inicio_empresa.cpp
  LIBS corvale_inicio_dados corvale_canais_vistas corvale_canais corvale_visual corvale_servicos)
