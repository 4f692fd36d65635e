# Core services, against the scripted server over real HTTP and WebSocket on 127.0.0.1.
corvale_teste(teste_preferencias FONTES servicos/teste_preferencias.cpp LIBS corvale_servicos)
corvale_teste(teste_contas FONTES servicos/teste_contas.cpp LIBS corvale_servicos corvale_apoio)
corvale_teste(teste_api FONTES servicos/teste_api.cpp LIBS corvale_servicos corvale_apoio)
corvale_teste(teste_eventos FONTES servicos/teste_eventos.cpp LIBS corvale_servicos corvale_apoio)
corvale_teste(teste_sessao FONTES servicos/teste_sessao.cpp LIBS corvale_servicos corvale_apoio)
corvale_teste(teste_raiz FONTES servicos/teste_raiz.cpp LIBS corvale_raiz corvale_apoio)
