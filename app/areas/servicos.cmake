# Core services: REST client, session, local preferences, event stream, application lifecycle.
corvale_area(corvale_servicos
  FONTES
    api.cpp sessao.cpp eventos.cpp preferencias.cpp
    plataforma/ciclo.cpp
  LIBS corvale_nucleo corvale_tema Qt6::Network Qt6::WebSockets QCoro6::Network QCoro6::WebSockets)
