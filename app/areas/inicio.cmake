# The voice session's state and the main screen's requests (no widgets).
corvale_area(corvale_inicio_dados
  FONTES canais/voz.cpp telas/inicio_api.cpp plataforma/instancia.cpp
  LIBS corvale_canais corvale_servicos)

# The main screen: top bar, destinations, bell, banner, profile button, and the team view it hosts.
corvale_area(corvale_inicio WIDGETS
  FONTES
    telas/inicio.cpp telas/inicio_topo.cpp telas/inicio_busca.cpp telas/inicio_vistas.cpp telas/inicio_partes.h
    telas/perfil.cpp
  LIBS corvale_equipe corvale_inicio_dados corvale_canais_vistas corvale_visual corvale_desktop corvale_sons)
