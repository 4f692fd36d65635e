# Desktop integration: the sound cues and their kits (no widgets), and the window controller,
# tray, start-with-the-system registration and the title bar (widgets).

# The kits are synthesised at build time (tools/sons) and compiled in under ":/sons/<kit>/".
set(CORVALE_KITS_SOM Nexo Feltro Prisma Brisa Pulso)
set(CORVALE_SONS join leave peer_join peer_leave incoming missed mute unmute deafen undeafen
  cameraOn cameraOff share unshare dm message mention sent upload waiting admitted reminder hand
  ended lost restored error)
add_executable(corvale_sintetizador ${PROJECT_SOURCE_DIR}/tools/sons/sintetizador.cpp)
target_link_libraries(corvale_sintetizador PRIVATE corvale_opcoes)
set(_pasta_sons ${CMAKE_CURRENT_BINARY_DIR}/sons)
set(_wavs)
foreach(_kit IN LISTS CORVALE_KITS_SOM)
  foreach(_som IN LISTS CORVALE_SONS)
    list(APPEND _wavs ${_pasta_sons}/${_kit}/${_som}.wav)
  endforeach()
endforeach()
add_custom_command(OUTPUT ${_wavs}
  COMMAND corvale_sintetizador ${_pasta_sons}
  DEPENDS corvale_sintetizador
  COMMENT "Synthesising the sound kits"
  VERBATIM)
set_property(GLOBAL PROPERTY CORVALE_PASTA_SONS ${_pasta_sons})

corvale_area(corvale_sons
  FONTES sons.cpp plataforma/audio.cpp
  LIBS corvale_servicos QCoro6::Core)
# The player's multimedia backend is a plug-in loaded with the first cue, keeping start-up lean.
if(TARGET Qt6::Multimedia)
  add_library(corvale_audio MODULE plataforma/audio_modulo.cpp)
  target_link_libraries(corvale_audio PRIVATE corvale_opcoes Qt6::Multimedia)
  set_target_properties(corvale_audio PROPERTIES PREFIX "")
  add_dependencies(corvale_sons corvale_audio)
endif()
qt_add_resources(corvale_sons corvale_kits_som PREFIX /sons BASE ${_pasta_sons} FILES ${_wavs})

set(_desktop_windows)
if(WIN32)
  set(_desktop_windows plataforma/windows/inicio_windows.cpp plataforma/windows/moldura_janela.cpp
    plataforma/windows/barra_tarefas.cpp)
endif()
corvale_area(corvale_desktop WIDGETS
  FONTES
    janela_windows.cpp telas/topo.cpp
    plataforma/janela.cpp plataforma/bandeja.cpp plataforma/inicio_sistema.cpp
    plataforma/geometria.cpp plataforma/selo_tarefas.cpp
    ${_desktop_windows}
  LIBS corvale_servicos corvale_tema corvale_visual)
if(WIN32)
  target_link_libraries(corvale_desktop PUBLIC dwmapi user32 advapi32 ole32 uuid)
endif()
