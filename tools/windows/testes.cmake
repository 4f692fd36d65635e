# The tests the Windows build runs under Wine (./dev windows): the core logic with the same test
# code as on Linux, against the scripted server on 127.0.0.1, and the Windows-only paths.

# The scripted test server's HTTP layer, without the rest of the reference service (which is not
# built for Windows).
if(NOT TARGET corvale_http)
  add_subdirectory(${PROJECT_SOURCE_DIR}/servico/http ${CMAKE_BINARY_DIR}/corvale_http)
endif()
set(_t ${PROJECT_SOURCE_DIR}/tests)
add_library(corvale_apoio STATIC ${_t}/apoio/servidor_teste.cpp)
target_include_directories(corvale_apoio PUBLIC ${_t})
target_link_libraries(corvale_apoio PUBLIC corvale_opcoes corvale_http Qt6::Test Qt6::WebSockets
  Qt6::Network)

corvale_teste(teste_servidor_apoio FONTES ${_t}/apoio/teste_servidor.cpp LIBS corvale_apoio)
corvale_teste(teste_nucleo FONTES ${_t}/nucleo/teste_nucleo.cpp LIBS corvale_nucleo)
corvale_teste(teste_plataforma FONTES ${_t}/plataforma/teste_plataforma.cpp LIBS corvale_nucleo)
corvale_teste(teste_tema FONTES ${_t}/visual/teste_tema.cpp LIBS corvale_tema)
corvale_teste(teste_preferencias FONTES ${_t}/servicos/teste_preferencias.cpp LIBS corvale_servicos)
foreach(_nome contas api eventos sessao)
  corvale_teste(teste_${_nome} FONTES ${_t}/servicos/teste_${_nome}.cpp
    LIBS corvale_servicos corvale_apoio)
endforeach()

# The Windows-only paths for real: the Run key, the OS credential store, the browser opener,
# the frame's dark mode.
corvale_teste(teste_windows FONTES ${_t}/windows/teste_windows.cpp
  ${PROJECT_SOURCE_DIR}/host/windows/moldura.cpp LIBS corvale_desktop corvale_auth)
target_include_directories(teste_windows PRIVATE ${PROJECT_SOURCE_DIR}/host)
target_link_libraries(teste_windows PRIVATE dwmapi)
# On the windows platform, for real windows (tools/windows/testar.sh gives it an X display).
set_property(TEST teste_windows APPEND PROPERTY ENVIRONMENT QT_QPA_PLATFORM=windows)

# The notices through the real tray icon and the taskbar button's badge, on real windows.
corvale_teste(teste_avisos_windows FONTES ${_t}/windows/teste_avisos_windows.cpp LIBS corvale_desktop)
set_property(TEST teste_avisos_windows APPEND PROPERTY ENVIRONMENT QT_QPA_PLATFORM=windows)
