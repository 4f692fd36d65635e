# The media server's access tokens and the stand-in media server, with LiveKit's own SDKs from npm
# (tests/midia/interop, installed by ./dev setup).
set(CORVALE_INTEROP_DIR ${CMAKE_CURRENT_SOURCE_DIR}/midia/interop)
corvale_teste(teste_token_midia FONTES sala/teste_token_midia.cpp LIBS corvale_token_midia)
target_compile_definitions(teste_token_midia PRIVATE CORVALE_INTEROP="${CORVALE_INTEROP_DIR}")
if(TARGET corvale_sala_sdp)
  corvale_teste(teste_sdp_sala FONTES sala/teste_sdp_sala.cpp LIBS corvale_sala_sdp)
endif()
if(TARGET corvale_sala)
  corvale_teste(teste_sala_sinal FONTES sala/teste_sala_sinal.cpp
    LIBS corvale_token_midia corvale_sinal_proto Qt6::WebSockets)
  target_include_directories(teste_sala_sinal PRIVATE ${PROJECT_SOURCE_DIR}/sala)
  target_compile_definitions(teste_sala_sinal PRIVATE CORVALE_SALA="$<TARGET_FILE:corvale_sala>")
  add_dependencies(teste_sala_sinal corvale_sala)
endif()

# The stand-in media server with LiveKit's SDK for Node (and our media probe, where it is built),
# in a network namespace of the test's own.
if(TARGET corvale_sala)
  set(_sonda "")
  if(TARGET corvale_midia_sonda)
    set(_sonda $<TARGET_FILE:corvale_midia_sonda>)
  endif()
  add_test(NAME teste_interop_midia
    COMMAND ${CORVALE_INTEROP_DIR}/executar.sh $<TARGET_FILE:corvale_sala> ${_sonda})
  set_tests_properties(teste_interop_midia PROPERTIES TIMEOUT 600 SKIP_RETURN_CODE 77
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0;UBSAN_OPTIONS=print_stacktrace=1;GST_DEBUG=1")
endif()
