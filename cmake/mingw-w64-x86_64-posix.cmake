# Cross-compiling for Windows x86_64 with Debian's MinGW-w64, posix-threads variant: Qt's
# std::thread and std::mutex use need winpthreads, which the win32 variant lacks.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(_corvale_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_corvale_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_corvale_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_corvale_mingw}-windres)
set(CMAKE_AR ${_corvale_mingw}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${_corvale_mingw}-gcc-ranlib-posix CACHE FILEPATH "")
set(CMAKE_FIND_ROOT_PATH /usr/${_corvale_mingw})
# Programs come from the build machine; libraries, headers and packages only from the target side
# (plus whatever prefixes the caller adds to CMAKE_PREFIX_PATH or CMAKE_FIND_ROOT_PATH).
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The prefix Qt, QCoro and QtKeychain for Windows were installed to (tools/windows/dependencias.sh);
# read from the environment so try_compile projects see it too.
if(DEFINED ENV{CORVALE_WINDOWS_PREFIX})
  list(PREPEND CMAKE_FIND_ROOT_PATH "$ENV{CORVALE_WINDOWS_PREFIX}")
endif()
