# Media: the client interface, its video view and the in-memory client; then, with CORVALE_MIDIA,
# the signal messages and the real client on GStreamer.

# The media client interface (no widgets) and its video view (widgets).
corvale_area(corvale_midia_cliente
  FONTES midia/cliente/cliente.cpp
  LIBS corvale_nucleo Qt6::Gui QCoro6::Core)
corvale_area(corvale_midia_vista WIDGETS
  FONTES midia/cliente/vista_video.cpp
  LIBS corvale_midia_cliente)

# The in-memory media client, for logic tests only: never part of the module.
add_library(corvale_midia_falsa STATIC midia/falsa/falsa.cpp)
target_link_libraries(corvale_midia_falsa PUBLIC corvale_midia_cliente)
target_compile_definitions(corvale_midia_falsa PRIVATE ${CORVALE_DEFINICOES_PRODUTO})

if(NOT CORVALE_MIDIA)
  # The module starts without calls; main.cpp leaves the library's start-up out.
  target_compile_definitions(corvale_midia_cliente PUBLIC CORVALE_SEM_MIDIA)
  return()
endif()

# The signal messages of the LiveKit protocol (generated from our own .proto), shared by the media
# client and the stand-in media server.
find_package(Protobuf REQUIRED GLOBAL)

set(_proto_sinal ${CMAKE_CURRENT_SOURCE_DIR}/midia/livekit/livekit_sinal.proto)
set(_gerado_sinal ${CMAKE_CURRENT_BINARY_DIR}/gerado/midia/livekit)
file(MAKE_DIRECTORY ${_gerado_sinal})
add_custom_command(
  OUTPUT ${_gerado_sinal}/livekit_sinal.pb.cc ${_gerado_sinal}/livekit_sinal.pb.h
         ${_gerado_sinal}/livekit_sinal.desc
  COMMAND protobuf::protoc --cpp_out=${_gerado_sinal}
          --descriptor_set_out=${_gerado_sinal}/livekit_sinal.desc
          -I ${CMAKE_CURRENT_SOURCE_DIR}/midia/livekit ${_proto_sinal}
  DEPENDS ${_proto_sinal} protobuf::protoc
  COMMENT "Generating the LiveKit signal messages"
  VERBATIM)
# Generated code keeps its own warnings: it is not built with the project's -Werror set.
add_library(corvale_sinal_proto STATIC ${_gerado_sinal}/livekit_sinal.pb.cc)
target_include_directories(corvale_sinal_proto SYSTEM PUBLIC ${CMAKE_CURRENT_BINARY_DIR}/gerado)
target_link_libraries(corvale_sinal_proto PUBLIC protobuf::libprotobuf)
set_target_properties(corvale_sinal_proto PROPERTIES AUTOMOC OFF)
# The descriptor set lets a test compare our messages with the published ones.
set_property(GLOBAL PROPERTY CORVALE_DESCRITORES_SINAL ${_gerado_sinal}/livekit_sinal.desc)
add_custom_target(corvale_descritores_sinal DEPENDS ${_gerado_sinal}/livekit_sinal.desc)

# The real media client: the signal connection, peer connections and media on GStreamer.
find_package(PkgConfig REQUIRED)
pkg_check_modules(GST REQUIRED IMPORTED_TARGET GLOBAL gstreamer-1.0 gstreamer-app-1.0
  gstreamer-audio-1.0 gstreamer-video-1.0 gstreamer-sdp-1.0 gstreamer-webrtc-1.0 gstreamer-rtp-1.0)
corvale_area(corvale_midia_livekit
  FONTES midia/livekit/sinal.cpp midia/livekit/conexao.cpp midia/livekit/faixas.cpp midia/livekit/red.cpp
    midia/livekit/sala_livekit.cpp midia/livekit/cliente_livekit.cpp midia/livekit/tom.cpp
  LIBS corvale_midia_cliente corvale_sinal_proto Qt6::Network Qt6::WebSockets QCoro6::Core
       PkgConfig::GST)

# The command-line probe: joins a room, publishes a test tone and video, reports what it got.
add_executable(corvale_midia_sonda ${PROJECT_SOURCE_DIR}/tools/sonda/sonda.cpp)
target_link_libraries(corvale_midia_sonda PRIVATE corvale_midia_livekit)
target_compile_definitions(corvale_midia_sonda PRIVATE ${CORVALE_DEFINICOES_PRODUTO})
