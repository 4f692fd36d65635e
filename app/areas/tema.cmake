# Look: appearances, theme, brand colours (non-visual part).
corvale_area(corvale_tema
  FONTES tema.cpp
  LIBS corvale_nucleo Qt6::Gui)
