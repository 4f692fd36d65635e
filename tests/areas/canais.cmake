# Workspace data, against the scripted server over real HTTP on 127.0.0.1.
corvale_teste(teste_catalogo FONTES canais/teste_catalogo.cpp LIBS corvale_canais corvale_apoio)
corvale_teste(teste_pessoas FONTES canais/teste_pessoas.cpp LIBS corvale_canais_vistas corvale_apoio)
corvale_teste(teste_criar FONTES canais/teste_criar.cpp LIBS corvale_canais_vistas corvale_apoio)
if(TARGET corvale_servico)
  corvale_teste(teste_catalogo_servico FONTES canais/teste_catalogo_servico.cpp
    LIBS corvale_canais corvale_servico_apoio TIMEOUT 300)
  add_dependencies(teste_catalogo_servico corvale_servico)
endif()
corvale_teste(teste_chat_mensagem FONTES canais/teste_chat_mensagem.cpp LIBS corvale_canais)
corvale_teste(teste_chat FONTES canais/teste_chat.cpp LIBS corvale_canais_vistas corvale_sons corvale_auth corvale_apoio)
# The chat of two people against the real service (its test support is in servico.cmake).
if(TARGET corvale_servico)
  corvale_teste(teste_chat_servico FONTES canais/teste_chat_servico.cpp
    LIBS corvale_canais_vistas corvale_sons corvale_auth corvale_apoio corvale_servico_apoio
    TIMEOUT 300)
  add_dependencies(teste_chat_servico corvale_servico)
endif()
# The attachment transfers of the REST client.
corvale_teste(teste_transferencias FONTES canais/teste_transferencias.cpp
  LIBS corvale_servicos corvale_apoio)
# The private conversations view.
corvale_teste(teste_mensagens FONTES canais/teste_mensagens.cpp
  LIBS corvale_canais_vistas corvale_sons corvale_auth corvale_apoio)
corvale_teste(teste_equipe FONTES canais/teste_equipe.cpp
  LIBS corvale_equipe corvale_sons corvale_auth corvale_apoio)
corvale_teste(teste_inicio_empresa FONTES canais/teste_inicio_empresa.cpp
  LIBS corvale_equipe corvale_sons corvale_auth corvale_apoio)
if(TARGET corvale_servico)
  corvale_teste(teste_equipe_servico FONTES canais/teste_equipe_servico.cpp
    LIBS corvale_equipe corvale_sons corvale_auth corvale_servico_apoio corvale_apoio TIMEOUT 300)
  add_dependencies(teste_equipe_servico corvale_servico)
endif()
