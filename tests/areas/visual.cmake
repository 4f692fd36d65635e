# Look: the colour rules (no widgets), and the shared views, dialogs and the gallery.
corvale_teste(teste_tema FONTES visual/teste_tema.cpp LIBS corvale_tema)
corvale_teste(teste_galeria FONTES visual/teste_galeria.cpp LIBS corvale_visual corvale_entrada)
corvale_teste(teste_visual FONTES visual/teste_visual.cpp LIBS corvale_visual corvale_apoio)
# Dates are shown in local time: the cases are written for UTC.
set_property(TEST teste_visual APPEND PROPERTY ENVIRONMENT "TZ=UTC")
corvale_teste(teste_imagens FONTES visual/teste_imagens.cpp LIBS corvale_visual corvale_apoio)
