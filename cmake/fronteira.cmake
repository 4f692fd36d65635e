# The test that the boundary holds at compile time: a core area whose code includes a Qt Widgets
# header does not build, even with Qt Widgets on its include path and link line.
set(_alvos_fronteira)
foreach(_forma qwidget qtwidgets_label)
  set(_alvo corvale_fronteira_${_forma})
  add_library(${_alvo} STATIC EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/cmake/fronteira/${_forma}.cpp)
  corvale_regras_area(${_alvo})
  target_link_libraries(${_alvo} PRIVATE Qt6::Widgets)
  list(APPEND _alvos_fronteira ${_alvo})
endforeach()
add_test(NAME fronteira_widgets
  COMMAND ${CMAKE_COMMAND} -DBUILD=${CMAKE_BINARY_DIR} "-DALVOS=${_alvos_fronteira}"
    -P ${PROJECT_SOURCE_DIR}/cmake/fronteira_teste.cmake)
