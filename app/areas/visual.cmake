# Look: applying the theme to widgets, shared views, brand mark, common dialogs and notices.
corvale_area(corvale_visual WIDGETS
  FONTES
    visual/estilo.cpp visual/icones.cpp visual/lume.cpp visual/imagens.cpp visual/avatar.cpp
    visual/capa.cpp visual/relogio_animacao.cpp visual/animacao.cpp visual/selos.cpp
    marca.cpp telas/config_comum.cpp
  LIBS corvale_tema corvale_nucleo Qt6::Svg Qt6::Network QCoro6::Core)

# Brand assets and the UI font (Inter, SIL Open Font License: assets/fontes/OFL.txt), compiled in.
set(_visual_recursos
  assets/brand/corvale-enterprise.svg assets/brand/bandeja.ico assets/brand/corvale-enterprise.ico
  assets/brand/controles/seta-clara.svg assets/brand/controles/seta-escura.svg
  assets/fontes/OFL.txt)
# Interface icons (Material Symbols Rounded, Apache License 2.0: assets/icones/LICENSE).
foreach(_icone IN ITEMS
    add admin_panel_settings alternate_email arrow_back attach_file call call_end chat
    check chevron_right close content_copy delete description download edit
    error event folder_open forum fullscreen fullscreen_exit groups headphones
    home hourglass_empty image keyboard_arrow_down link lock logout mail
    mic mic_off more_vert notifications open_in_new person person_add refresh
    schedule screen_share search send settings tag videocam videocam_off
    volume_off volume_up wifi_off)
  list(APPEND _visual_recursos assets/icones/${_icone}.svg)
endforeach()
qt_add_resources(corvale_visual corvale_visual_recursos PREFIX "/" FILES ${_visual_recursos})
# The fonts stay uncompressed, so the font database reads them in place in the module instead of
# inflating a copy of each on the heap at start-up.
qt_add_resources(corvale_visual corvale_visual_fontes PREFIX "/" OPTIONS -no-compress FILES
  assets/fontes/Inter-Regular.otf assets/fontes/Inter-Medium.otf assets/fontes/Inter-SemiBold.otf
  assets/fontes/Inter-Bold.otf assets/fontes/Inter-ExtraBold.otf)

# The generator of the brand mark and icons (run by hand: cmake --build <dir> --target marca;
# its output is committed under assets/brand).
add_executable(gerar_marca EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/tools/marca/gerar_marca.cpp)
target_link_libraries(gerar_marca PRIVATE corvale_opcoes Qt6::Gui Qt6::Svg)
add_custom_target(marca
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen $<TARGET_FILE:gerar_marca>
    ${CMAKE_CURRENT_SOURCE_DIR}/assets/fontes/Inter-Bold.otf
    ${CMAKE_CURRENT_SOURCE_DIR}/assets/brand
  DEPENDS gerar_marca
  COMMENT "Drawing the brand mark and icons")
