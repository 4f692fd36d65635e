# Run by the test fronteira_widgets: each target must fail to compile, and for the guard's reason.
foreach(_alvo IN LISTS ALVOS)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} --target ${_alvo}
    RESULT_VARIABLE _r OUTPUT_VARIABLE _saida ERROR_VARIABLE _saida)
  if(_r EQUAL 0)
    message(FATAL_ERROR "${_alvo} compiled: a Qt Widgets header got into a core area")
  endif()
  if(NOT _saida MATCHES "Qt Widgets header in a core area")
    message(FATAL_ERROR "${_alvo} failed, but not at the guard:\n${_saida}")
  endif()
  message(STATUS "${_alvo}: refused at compile time")
endforeach()
