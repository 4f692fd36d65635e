# The main screen with the real widgets, against the scripted server.
corvale_teste(teste_inicio FONTES inicio/teste_inicio.cpp
  LIBS corvale_inicio corvale_sons corvale_auth corvale_apoio)
# The platform accounts parser's seed corpus, run through the fuzz target in the normal build.
add_executable(teste_fuzz_contas_plataforma midia/rodar_corpus.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/contas_plataforma.cpp)
target_include_directories(teste_fuzz_contas_plataforma PRIVATE ${PROJECT_SOURCE_DIR}/app)
target_link_libraries(teste_fuzz_contas_plataforma PRIVATE corvale_opcoes corvale_inicio_dados)
add_test(NAME teste_fuzz_contas_plataforma
  COMMAND teste_fuzz_contas_plataforma ${PROJECT_SOURCE_DIR}/fuzz/corpus/contas_plataforma)
corvale_teste(teste_instancia FONTES inicio/teste_instancia.cpp LIBS corvale_inicio_dados)
# Against the real service (its own program on loopback).
if(TARGET corvale_servico)
  corvale_teste(teste_inicio_servico FONTES inicio/teste_inicio_servico.cpp
    LIBS corvale_inicio corvale_sons corvale_auth corvale_servico_apoio TIMEOUT 300)
  add_dependencies(teste_inicio_servico corvale_servico)
endif()
# The real program started twice.
corvale_teste(teste_instancia_programa FONTES inicio/teste_instancia_programa.cpp)
target_compile_definitions(teste_instancia_programa PRIVATE
  CORVALE_PROGRAMA="$<TARGET_FILE:corvale_enterprise>")
add_dependencies(teste_instancia_programa corvale_enterprise app)
