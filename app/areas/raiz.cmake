# The root view: sign-in or main screen by the session, the theme applied before each screen.
corvale_area(corvale_raiz WIDGETS
  FONTES raiz.cpp
  LIBS corvale_servicos corvale_visual corvale_desktop)
