# Tests of the local reference service: the real program on loopback, driven over HTTP and
# WebSocket.
if(TARGET corvale_servico)
  add_library(corvale_servico_apoio STATIC referencia/apoio_servico.cpp)
  target_include_directories(corvale_servico_apoio PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(corvale_servico_apoio PUBLIC corvale_opcoes Qt6::Test Qt6::Network
    Qt6::WebSockets Qt6::Sql)
  target_compile_definitions(corvale_servico_apoio PRIVATE
    CORVALE_SERVICO="$<TARGET_FILE:corvale_servico>")
  foreach(_parte contas empresas google eventos falhas conexoes canais mensagens anexos plataforma)
    corvale_teste(teste_servico_${_parte} FONTES referencia/teste_${_parte}.cpp
      LIBS corvale_servico_apoio TIMEOUT 300)
    add_dependencies(teste_servico_${_parte} corvale_servico)
    target_compile_definitions(teste_servico_${_parte} PRIVATE
      CORVALE_SERVICO_PROGRAMA="$<TARGET_FILE:corvale_servico>")
  endforeach()
  # The client's attachment transfers against the real service.
  corvale_teste(teste_servico_anexos_cliente FONTES referencia/teste_anexos_cliente.cpp
    LIBS corvale_servico_apoio corvale_canais TIMEOUT 300)
  add_dependencies(teste_servico_anexos_cliente corvale_servico)
endif()
