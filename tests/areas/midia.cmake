# Media: the signal .proto against LiveKit's published descriptors (node, installed by ./dev setup).
find_program(CORVALE_NODE node)
get_property(_descritores GLOBAL PROPERTY CORVALE_DESCRITORES_SINAL)
if(CORVALE_NODE)
  add_test(NAME teste_protocolo_livekit
    COMMAND ${CORVALE_NODE} ${CMAKE_CURRENT_SOURCE_DIR}/midia/protocolo/comparar.mjs ${_descritores})
else()
  add_test(NAME teste_protocolo_livekit COMMAND ${CMAKE_COMMAND} -E false)
  message(WARNING "node not found: teste_protocolo_livekit will fail; run ./dev setup")
endif()
# The test reads the descriptor set the build writes.
add_custom_target(teste_protocolo_livekit_descritores ALL DEPENDS corvale_descritores_sinal)

# The in-memory media client and the video view.
corvale_teste(teste_midia_falsa FONTES midia/teste_midia_falsa.cpp
  LIBS corvale_midia_falsa corvale_midia_vista)

# The signal connection against a scripted WebSocket peer.
corvale_teste(teste_sinal FONTES midia/teste_sinal.cpp midia/par_de_sinal.h
  LIBS corvale_midia_livekit)

# The media client end to end against a scripted peer with a real webrtcbin.
corvale_teste(teste_midia_livekit FONTES midia/teste_midia_livekit.cpp midia/par_de_sinal.h midia/par_de_midia.h
  LIBS corvale_midia_livekit TIMEOUT 180)

# The signal decoding's fuzz target over its seeds (the fuzzer itself runs from fuzz/).
add_executable(teste_fuzz_sinal_livekit midia/rodar_corpus.cpp ${PROJECT_SOURCE_DIR}/fuzz/sinal_livekit.cpp)
target_link_libraries(teste_fuzz_sinal_livekit PRIVATE corvale_opcoes corvale_midia_livekit)
add_test(NAME teste_fuzz_sinal_livekit
  COMMAND teste_fuzz_sinal_livekit ${PROJECT_SOURCE_DIR}/fuzz/corpus/sinal_livekit)

# What the client reads from and writes into session descriptions.
corvale_teste(teste_sdp FONTES midia/teste_sdp.cpp LIBS corvale_midia_livekit)

# Our RED wrapping of Opus packets.
corvale_teste(teste_red FONTES midia/teste_red.cpp LIBS corvale_midia_livekit)

# The probe as a separate process against the scripted peer.
corvale_teste(teste_sonda FONTES midia/teste_sonda.cpp midia/par_de_sinal.h midia/par_de_midia.h
  LIBS corvale_midia_livekit TIMEOUT 120)
target_compile_definitions(teste_sonda PRIVATE CORVALE_SONDA="$<TARGET_FILE:corvale_midia_sonda>")
add_dependencies(teste_sonda corvale_midia_sonda)
