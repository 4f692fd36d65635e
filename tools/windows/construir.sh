#!/usr/bin/env bash
# ./dev windows: the client cross-compiled for Windows (warnings as errors) against the cached
# Qt for Windows, laid out as a runnable folder, then its tests run under Wine.
# Needs the cache tools/windows/dependencias.sh fills (./dev windows runs it first).
set -euo pipefail
cd "$(dirname "$0")/../.."
RAIZ=$PWD
source tools/windows/comum.sh
JOBS=${JOBS:-6}
OBRA=$RAIZ/build/windows/obra
PRONTO=$RAIZ/build/windows/corvale-enterprise
export CORVALE_WINEPREFIX=${CORVALE_WINEPREFIX:-$RAIZ/build/windows/wine}
export CORVALE_WINDOWS_PREFIX=$PREFIXO
info() { printf '\033[1;34m==>\033[0m %s\n' "$*"; }
WINE=$RAIZ/tools/windows/wine.sh

# The prefix is made once, before anything runs in it (the sound kits are synthesised at build
# time by a Windows program, and tests run in parallel).
prefixo_wine() {
  [[ -f $CORVALE_WINEPREFIX/system.reg ]] && return 0
  info "Wine prefix $CORVALE_WINEPREFIX"
  mkdir -p "$CORVALE_WINEPREFIX"
  WINEPREFIX=$CORVALE_WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= \
    /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1
  WINEPREFIX=$CORVALE_WINEPREFIX /usr/lib/wine/wineserver -w
}

compilar() {
  info "client for Windows (MinGW, warnings as errors) in $OBRA"
  cmake -S . -B "$OBRA" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$PREFIXO/lib/cmake/Qt6/qt.toolchain.cmake" \
    -DQT_CHAINLOAD_TOOLCHAIN_FILE="$RAIZ/cmake/mingw-w64-x86_64-posix.cmake" \
    -DCMAKE_PREFIX_PATH="$PREFIXO" -DCMAKE_CROSSCOMPILING_EMULATOR="$WINE" \
    -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCORVALE_WERROR=ON -DCORVALE_MIDIA=OFF \
    -DCORVALE_SERVICO=OFF -DCORVALE_TESTS=OFF -DCORVALE_TESTES_WINDOWS=ON >/dev/null
  cmake --build "$OBRA" -j "$JOBS"
}

# What windeployqt would put next to the program: the Qt and library DLLs it loads, the plug-ins
# it needs, the MinGW runtime, the toolkit's Portuguese texts and a qt.conf that keeps every path
# inside the folder.
montar() {
  info "runnable folder $PRONTO"
  rm -rf "$PRONTO" && mkdir -p "$PRONTO"
  cp "$OBRA/bin/corvale_enterprise.exe" "$OBRA/bin/app.dll" "$PRONTO/"
  [[ -f $OBRA/bin/corvale_audio.dll ]] && cp "$OBRA/bin/corvale_audio.dll" "$PRONTO/"
  local dll
  for dll in Qt6Core Qt6Gui Qt6Widgets Qt6Network Qt6Svg Qt6SvgWidgets Qt6WebSockets \
    Qt6Multimedia; do
    [[ -f $PREFIXO/bin/$dll.dll ]] && cp "$PREFIXO/bin/$dll.dll" "$PRONTO/"
  done
  cp "$PREFIXO"/bin/libqt6keychain.dll "$PRONTO/"
  local mingw
  mingw=/usr/lib/gcc/x86_64-w64-mingw32/$(x86_64-w64-mingw32-g++-posix -dumpversion)
  cp "$mingw/libstdc++-6.dll" "$mingw/libgcc_s_seh-1.dll" /usr/x86_64-w64-mingw32/lib/libwinpthread-1.dll "$PRONTO/"
  local pasta
  for pasta in platforms styles imageformats iconengines tls networkinformation multimedia; do
    [[ -d $PREFIXO/plugins/$pasta ]] && cp -r "$PREFIXO/plugins/$pasta" "$PRONTO/"
  done
  # The platforms the program runs on (offscreen for headless checks), the image formats it shows.
  find "$PRONTO/platforms" -name '*.dll' ! -name 'qwindows.dll' ! -name 'qoffscreen.dll' -delete
  # Only the image formats the client shows.
  find "$PRONTO/imageformats" -name '*.dll' ! -name 'qsvg.dll' ! -name 'qico.dll' \
    ! -name 'qjpeg.dll' ! -name 'qgif.dll' -delete 2>/dev/null || true
  mkdir -p "$PRONTO/translations"
  cp /usr/share/qt6/translations/qtbase_pt_BR.qm "$PRONTO/translations/"
  printf '[Paths]\nPrefix = .\nPlugins = .\n' >"$PRONTO/qt.conf"
  # A release folder carries no debug sections (Debian's MinGW runtime DLLs come with them).
  find "$PRONTO" \( -name '*.dll' -o -name '*.exe' \) -exec x86_64-w64-mingw32-strip --strip-unneeded {} +
  # Every DLL the program and its plug-ins import is either in the folder or part of Windows.
  python3 tools/windows/dependencias_dll.py "$PRONTO"
}

inicio=$SECONDS
prefixo_wine
compilar
montar
info "Windows client built and laid out in $((SECONDS - inicio)) s ($(du -sh "$PRONTO" | cut -f1))"
[[ ${1:-} == --sem-testes ]] && exit 0
tools/windows/testar.sh
