#!/usr/bin/env bash
# The Windows build's tests under Wine, on a private X display: the logic and Windows-path tests
# (ctest), then the runnable folder on its own: the program starts, opens its window at (10, 10)
# in 1280 x 720, loads app.dll, paints its first frame and exits.
set -euo pipefail
cd "$(dirname "$0")/../.."
RAIZ=$PWD
JOBS=${JOBS:-6}
OBRA=$RAIZ/build/windows/obra
PRONTO=$RAIZ/build/windows/corvale-enterprise
CAPTURAS=$RAIZ/build/windows/capturas
export CORVALE_WINEPREFIX=${CORVALE_WINEPREFIX:-$RAIZ/build/windows/wine}
export WINEPREFIX=$CORVALE_WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
WINE64=/usr/lib/wine/wine64
info() { printf '\033[1;34m==>\033[0m %s\n' "$*"; }
mkdir -p "$CAPTURAS"

# Only what this script started is stopped.
pids=()
encerrar() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  /usr/lib/wine/wineserver -k 2>/dev/null || true
}
trap encerrar EXIT

numero=$(mktemp)
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$numero" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 1 50); do [[ -s $numero ]] && break; sleep 0.1; done
export DISPLAY=:$(head -n1 "$numero")
rm -f "$numero"
openbox >/dev/null 2>&1 &
pids+=($!)
# A panel with a system tray, where the program's tray icon docks.
tint2 >/dev/null 2>&1 &
pids+=($!)

# Pages for the browser go to a recording script (tools/windows/navegador_registro.sh).
"$WINE64" reg add 'HKCU\Software\Wine\WineBrowser' /v Browsers /t REG_SZ \
  /d "$RAIZ/tools/windows/navegador_registro.sh" /f >/dev/null
export CORVALE_NAVEGADOR_REGISTRO="Z:$WINEPREFIX/navegador.txt"

info "tests under Wine"
ctest --test-dir "$OBRA" --output-on-failure -j "$JOBS"

# The program from its folder alone: no paths into the build or the cache.
programa() {
  env -u WINEPATH "$WINE64" "$PRONTO/corvale_enterprise.exe" "$@"
}
"$WINE64" reg delete 'HKCU\Software\Corvale' /f >/dev/null 2>&1 || true

info "first frame under Wine (offscreen)"
inicio=$(date +%s%N)
WINEQT_QPA_PLATFORM=offscreen WINEQT_QPA_FONTDIR=Z:/usr/share/fonts/truetype/dejavu \
  CORVALE_MEDIR_PARTIDA=1 programa
echo "offscreen: first frame and exit in $((($(date +%s%N) - inicio) / 1000000)) ms"

info "first frame under Wine (windows platform, X display $DISPLAY)"
"$WINE64" reg delete 'HKCU\Software\Corvale' /f >/dev/null 2>&1 || true
inicio=$(date +%s%N)
CORVALE_MEDIR_PARTIDA=1 programa
echo "windows platform: first frame and exit in $((($(date +%s%N) - inicio) / 1000000)) ms"

info "window place and size"
"$WINE64" reg delete 'HKCU\Software\Corvale' /f >/dev/null 2>&1 || true
programa &
pids+=($!)
janela=""
for _ in $(seq 1 100); do
  janela=$(xdotool search --onlyvisible --name '^Corvale Enterprise$' 2>/dev/null | head -n1 || true)
  [[ -n $janela ]] && break
  sleep 0.2
done
[[ -n $janela ]] || { echo "the window never appeared" >&2; exit 1; }
# Past the brand mark shown while the session is checked.
sleep 5
geometria=$(xdotool getwindowgeometry "$janela" | tr -d ' ')
import -window root "$CAPTURAS/janela.png"
echo "$geometria"
grep -q 'Position:10,10(' <<<"$geometria" && grep -q 'Geometry:1280x720' <<<"$geometria" ||
  { echo "window not at (10, 10) in 1280 x 720 (screenshot: $CAPTURAS/janela.png)" >&2; exit 1; }
echo "window at (10, 10) in 1280 x 720 (screenshot: $CAPTURAS/janela.png)"
