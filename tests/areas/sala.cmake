# The media server's access tokens and the stand-in media server, with LiveKit's own SDKs from npm
# (tests/midia/interop, installed by ./dev setup).
set(CORVALE_INTEROP_DIR ${CMAKE_CURRENT_SOURCE_DIR}/midia/interop)
corvale_teste(teste_token_midia FONTES sala/teste_token_midia.cpp LIBS corvale_token_midia)
target_compile_definitions(teste_token_midia PRIVATE CORVALE_INTEROP="${CORVALE_INTEROP_DIR}")
