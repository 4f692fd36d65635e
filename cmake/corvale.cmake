# Project-wide compile settings and small helpers shared by every target.

add_library(corvale_opcoes INTERFACE)
target_compile_definitions(corvale_opcoes INTERFACE QT_NO_KEYWORDS)
# Product code spells every text's encoding out; tests may use plain literals.
set(CORVALE_DEFINICOES_PRODUTO QT_NO_CAST_FROM_ASCII QT_NO_URL_CAST_FROM_STRING QT_USE_QSTRINGBUILDER)
if(MSVC)
  target_compile_options(corvale_opcoes INTERFACE /W4 /utf-8 /permissive- /Zc:__cplusplus)
  if(CORVALE_WERROR)
    target_compile_options(corvale_opcoes INTERFACE /WX)
  endif()
else()
  target_compile_options(corvale_opcoes INTERFACE -Wall -Wextra -Wpedantic -Wnon-virtual-dtor
    $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local>)
  if(CORVALE_WERROR)
    target_compile_options(corvale_opcoes INTERFACE -Werror)
  endif()
  if(CORVALE_SANITIZE)
    target_compile_options(corvale_opcoes INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(corvale_opcoes INTERFACE -fsanitize=address,undefined)
  endif()
  if(CORVALE_FUZZ)
    # Every library a fuzz target links is built with libFuzzer's coverage hooks.
    target_compile_options(corvale_opcoes INTERFACE -fsanitize=fuzzer-no-link)
  endif()
endif()

# corvale_regras_area(NOME [WIDGETS]): how an area's own code compiles. Without WIDGETS a Qt
# Widgets header fails the compile (cmake/sem_widgets), whatever the area links.
function(corvale_regras_area nome)
  cmake_parse_arguments(A "WIDGETS" "" "" ${ARGN})
  target_include_directories(${nome} PUBLIC ${PROJECT_SOURCE_DIR}/app)
  target_link_libraries(${nome} PUBLIC corvale_opcoes)
  target_compile_definitions(${nome} PRIVATE ${CORVALE_DEFINICOES_PRODUTO})
  if(A_WIDGETS)
    target_link_libraries(${nome} PUBLIC Qt6::Widgets)
  else()
    target_include_directories(${nome} BEFORE PRIVATE ${PROJECT_SOURCE_DIR}/cmake/sem_widgets)
  endif()
endfunction()

# corvale_area(NOME FONTES... [WIDGETS] [LIBS ...]): one static library per area of the module.
# Areas without WIDGETS must not see QtWidgets: that keeps the logic testable without a screen.
function(corvale_area nome)
  cmake_parse_arguments(A "WIDGETS" "" "FONTES;LIBS" ${ARGN})
  add_library(${nome} STATIC ${A_FONTES})
  target_link_libraries(${nome} PUBLIC ${A_LIBS})
  if(A_WIDGETS)
    corvale_regras_area(${nome} WIDGETS)
  else()
    corvale_regras_area(${nome})
  endif()
  set_property(GLOBAL APPEND PROPERTY CORVALE_AREAS ${nome})
endfunction()

# Qt wants a private runtime folder; CI machines often have none.
set(CORVALE_XDG_RUNTIME ${CMAKE_BINARY_DIR}/xdg-runtime)
file(MAKE_DIRECTORY ${CORVALE_XDG_RUNTIME})
file(CHMOD ${CORVALE_XDG_RUNTIME} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

# corvale_teste(NOME FONTES... LIBS ...): a QtTest executable registered with CTest, run offscreen.
function(corvale_teste nome)
  cmake_parse_arguments(T "" "TIMEOUT" "FONTES;LIBS" ${ARGN})
  add_executable(${nome} ${T_FONTES})
  target_include_directories(${nome} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/app)
  target_link_libraries(${nome} PRIVATE corvale_opcoes Qt6::Test ${T_LIBS})
  add_test(NAME ${nome} COMMAND ${nome})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set_tests_properties(${nome} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;XDG_RUNTIME_DIR=${CORVALE_XDG_RUNTIME};CORVALE_CAPTURAS=${CMAKE_BINARY_DIR}/capturas;ASAN_OPTIONS=detect_leaks=0:detect_stack_use_after_return=1;UBSAN_OPTIONS=print_stacktrace=1")
endfunction()
