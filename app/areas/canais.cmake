# Workspace data: the channel catalog, the channel value and the channel requests (no widgets).
corvale_area(corvale_canais
  FONTES canais/catalogo.cpp canais/chat_mensagem.cpp canais/chat_rascunhos.cpp
  LIBS corvale_servicos corvale_auth)

# Workspace views over that data.
corvale_area(corvale_canais_vistas WIDGETS
  FONTES canais/mensagens.cpp canais/criar.cpp canais/chat.cpp canais/chat_vista.cpp
    canais/chat_anexos.cpp
  LIBS corvale_canais corvale_visual corvale_sons)

# The team view and the company home (widgets), over the voice session's state.
corvale_area(corvale_equipe WIDGETS
  FONTES canais/equipe.cpp canais/inicio_empresa.cpp
  LIBS corvale_inicio_dados corvale_canais_vistas corvale_canais corvale_visual corvale_servicos)
