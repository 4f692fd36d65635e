# Core services, against the scripted server over real HTTP and WebSocket on 127.0.0.1.
corvale_teste(teste_preferencias FONTES servicos/teste_preferencias.cpp LIBS corvale_servicos)
corvale_teste(teste_contas FONTES servicos/teste_contas.cpp LIBS corvale_servicos corvale_apoio)
corvale_teste(teste_api FONTES servicos/teste_api.cpp LIBS corvale_servicos corvale_apoio)
corvale_teste(teste_eventos FONTES servicos/teste_eventos.cpp LIBS corvale_servicos corvale_apoio)
corvale_teste(teste_sessao FONTES servicos/teste_sessao.cpp LIBS corvale_servicos corvale_apoio)
corvale_teste(teste_raiz FONTES servicos/teste_raiz.cpp
  LIBS corvale_raiz corvale_sons corvale_auth corvale_apoio)

# Leaving out a dependency of a screen, of the root view, of the context or of the REST client
# does not compile.
foreach(_caso 0 1 2 3 4 5)
  add_library(sem_dependencia_${_caso} OBJECT EXCLUDE_FROM_ALL servicos/sem_dependencia.cpp)
  target_compile_definitions(sem_dependencia_${_caso} PRIVATE CASO=${_caso})
  target_include_directories(sem_dependencia_${_caso} PRIVATE ${PROJECT_SOURCE_DIR}/app)
  target_link_libraries(sem_dependencia_${_caso} PRIVATE corvale_opcoes corvale_entrada
    corvale_raiz corvale_sons)
  add_test(NAME sem_dependencia_${_caso}
    COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target sem_dependencia_${_caso})
  # The build tests share the build folder's lock.
  set_tests_properties(sem_dependencia_${_caso} PROPERTIES RESOURCE_LOCK pasta_de_build)
  if(NOT _caso EQUAL 0)
    set_tests_properties(sem_dependencia_${_caso} PROPERTIES WILL_FAIL TRUE)
  endif()
endforeach()
