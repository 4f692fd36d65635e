# Sign-in: the Google flow against a real loopback round trip, and the sign-in screen.
corvale_teste(teste_google_login FONTES entrada/teste_google_login.cpp
  LIBS corvale_auth corvale_apoio)
corvale_teste(teste_entrada FONTES entrada/teste_entrada.cpp
  LIBS corvale_entrada corvale_raiz corvale_sons corvale_apoio)
# The service origin fixed in the build: the table of accepted and refused URLs, and a real
# configure refusing plain http to another host before anything is built.
add_test(NAME teste_base_url
  COMMAND ${CMAKE_COMMAND} -DRAIZ=${PROJECT_SOURCE_DIR} -P ${CMAKE_CURRENT_SOURCE_DIR}/entrada/teste_base_url.cmake)
add_test(NAME teste_base_url_configurar
  COMMAND ${CMAKE_COMMAND} -S ${PROJECT_SOURCE_DIR} -B ${CMAKE_CURRENT_BINARY_DIR}/base_url_recusada
    -DCORVALE_BASE_URL=http://app.corvale.com.br -DCORVALE_TESTS=OFF)
set_tests_properties(teste_base_url_configurar PROPERTIES
  PASS_REGULAR_EXPRESSION "CORVALE_BASE_URL \"http://app.corvale.com.br\" uses plain http")
