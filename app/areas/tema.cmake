# Look: appearances, theme, brand colours (non-visual part), and the reduced-motion request.
set(_tema_fontes tema.cpp tema_hct.cpp plataforma/movimento.cpp)
if(WIN32)
  list(APPEND _tema_fontes plataforma/windows/movimento_windows.cpp)
endif()
corvale_area(corvale_tema
  FONTES ${_tema_fontes}
  LIBS corvale_nucleo Qt6::Gui)
