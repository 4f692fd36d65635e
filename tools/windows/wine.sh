#!/usr/bin/env bash
# Runs one program of the Windows build under Wine, in the build's own Wine prefix, finding the
# Qt, QCoro, QtKeychain and MinGW runtime DLLs without copying them next to it. It is the build's
# CMAKE_CROSSCOMPILING_EMULATOR, so ctest and build-time tools go through it too.
# Usage: tools/windows/wine.sh program.exe [arguments...]
set -euo pipefail
AQUI=$(cd "$(dirname "$0")" && pwd)
RAIZ=$(cd "$AQUI/../.." && pwd)
source "$AQUI/comum.sh"
export WINEPREFIX=${CORVALE_WINEPREFIX:-$RAIZ/build/windows/wine}
export WINEDEBUG=${WINEDEBUG:--all}
export WINELOADER=/usr/lib/wine/wine64
# No Mono or Gecko install prompts: nothing here needs them.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
mingw=/usr/lib/gcc/x86_64-w64-mingw32/$(x86_64-w64-mingw32-g++-posix -dumpversion)
caminhos="Z:$PREFIXO/bin;Z:$mingw;Z:/usr/x86_64-w64-mingw32/lib"
export WINEPATH=${caminhos//\//\\}
# Wine keeps the host's QT_ variables away from Windows programs and hands WINEQT_... over as
# QT_...; the offscreen platform on Windows needs a font folder of its own.
: "${QT_QPA_FONTDIR:=Z:/usr/share/fonts/truetype/dejavu}"
export QT_QPA_FONTDIR
while IFS= read -r nome; do
  export "WINE$nome=${!nome}"
done < <(compgen -e | grep '^QT_' || true)
exec /usr/lib/wine/wine64 "$@"
