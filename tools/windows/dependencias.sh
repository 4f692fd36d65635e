#!/usr/bin/env bash
# Builds, once, what the client for Windows links: Qt from Debian's own source packages (base,
# then the modules the client uses) and QCoro and QtKeychain from their release tarballs, all with
# MinGW-w64 (posix threads), into the versioned cache folder (tools/windows/comum.sh). Each step
# leaves a stamp, so a run that was stopped resumes at the step it was in.
# Usage: tools/windows/dependencias.sh   (JOBS caps the parallel compile jobs)
set -euo pipefail
cd "$(dirname "$0")/../.."
RAIZ=$PWD
source tools/windows/comum.sh
JOBS=${JOBS:-6}
TOOLCHAIN=$RAIZ/cmake/mingw-w64-x86_64-posix.cmake
FONTES=$CACHE_WINDOWS/fontes
OBRA=$CACHE_WINDOWS/obra
MARCAS=$CACHE_WINDOWS/marcas
mkdir -p "$FONTES" "$OBRA" "$MARCAS" "$PREFIXO"
info() { printf '\033[1;34m==>\033[0m %s\n' "$*"; }
feito() { [[ -f $MARCAS/$1 ]]; }
marcar() { touch "$MARCAS/$1"; }

sudo=""
[[ $(id -u) -ne 0 ]] && sudo=sudo
apt_espera=(-o DPkg::Lock::Timeout=600)

pacotes_windows() {
  local faltam=() p
  for p in g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix dpkg-dev wine64 wine xvfb \
    xauth cmake ninja-build qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-websockets-dev \
    qt6-multimedia-dev qt6-shadertools-dev qt6-shader-baker fonts-inter tint2 openbox xdotool \
    imagemagick; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || faltam+=("$p")
  done
  [[ ${#faltam[@]} -eq 0 ]] && return 0
  info "installing: ${faltam[*]}"
  $sudo apt-get "${apt_espera[@]}" update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get "${apt_espera[@]}" install -y -qq \
    --no-install-recommends "${faltam[@]}" >/dev/null
}

# apt's source client needs a deb-src entry for the archive the binaries came from. Added once,
# in a file of our own, mirroring the deb entries of the Debian archive already configured.
fonte_apt() {
  local arquivo=/etc/apt/sources.list.d/corvale-deb-src.sources
  if apt-get indextargets --format '$(CREATED_BY)' 2>/dev/null | grep -qx Sources; then return 0; fi
  if [[ ! -f $arquivo ]]; then
    info "adding a deb-src entry for Debian's archive ($arquivo)"
    local suite
    suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
    $sudo tee "$arquivo" >/dev/null <<FIM
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $suite $suite-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
FIM
  fi
  $sudo apt-get "${apt_espera[@]}" update -qq
}

# Qt modules whose source Debian's archive here does not serve come from a mirror of Qt's own
# repository at the same release, pinned to the commit of its tag (the Debian revision's patches
# are then missing: none of them touch what the client uses on Windows).
declare -A REPO_QT=([qt6-svg]=qtsvg [qt6-websockets]=qtwebsockets [qt6-multimedia]=qtmultimedia
  [qt6-shadertools]=qtshadertools)
declare -A COMMIT_QT=([qt6-svg]=54066fe644f2c9f7789c61b4fcb4d513eb3f775c
  [qt6-websockets]=ae9a4ad36f5dcbe9e9a68cab9ea15f9f8b5350e3)
ESPELHOS_QT=${CORVALE_ESPELHOS_QT:-/work/.mirror}

fonte_espelho() { # pacote-fonte destino
  local fonte=$1 destino=$2 repo commit
  repo=$ESPELHOS_QT/qt+${REPO_QT[$fonte]:-}/repo
  commit=${COMMIT_QT[$fonte]:-}
  [[ -n $commit && -d $repo ]] || return 1
  git --git-dir="$repo" cat-file -e "$commit^{commit}" 2>/dev/null || return 1
  mkdir -p "$destino"
  git --git-dir="$repo" archive "$commit" | tar -x -C "$destino"
  echo "$fonte: from $repo at $commit (Debian's archive here does not serve its source)" >&2
}

# The source package at the version of the host's own -dev package, so the cross-built Qt matches
# the host tools (moc, rcc, uic) it is built with. dpkg-source applies debian/patches on extraction.
fonte_qt() { # pacote-fonte pacote-dev -> prints the source folder
  local fonte=$1 dev=$2 versao pasta
  versao=$(versao "$dev")
  pasta=$FONTES/$fonte-${versao%%[-+]*}
  if [[ ! -d $pasta ]]; then
    local tmp=$FONTES/.baixando-$fonte
    rm -rf "$tmp" && mkdir -p "$tmp"
    if (cd "$tmp" && apt-get source -qq "$fonte=$versao" >&2); then
      local extraida
      extraida=$(find "$tmp" -mindepth 1 -maxdepth 1 -type d | head -n1)
      if [[ -s $extraida/debian/patches/series && ! -s $extraida/.pc/applied-patches ]]; then
        echo "$fonte: debian/patches were not applied on extraction" >&2
        exit 1
      fi
      mv "$extraida" "$pasta"
    elif ! fonte_espelho "$fonte" "$pasta"; then
      rm -rf "$tmp" "$pasta"
      return 1
    fi
    rm -rf "$tmp"
  fi
  echo "$pasta"
}

qt_base() {
  feito qt6-base && return 0
  local src obra=$OBRA/qt6-base
  src=$(fonte_qt qt6-base qt6-base-dev)
  info "Qt base for Windows from $(basename "$src") ($JOBS jobs)"
  rm -rf "$obra" && mkdir -p "$obra"
  # Debian's +dfsg tarball lacks the pen-tablet headers (hence no tabletevent) and the bundled
  # SQLite (the client has no SQL; the reference service, which has, is not built for Windows);
  # direct2d must stay on or the windows platform plugin fails to link.
  (cd "$obra" && "$src/configure" -prefix "$PREFIXO" -xplatform win32-g++ -qt-host-path /usr \
    -release -shared -nomake examples -nomake tests -qt-zlib -qt-pcre -qt-libpng -qt-libjpeg \
    -qt-harfbuzz -qt-freetype -qt-doubleconversion -no-icu -schannel -no-openssl -no-dbus \
    -no-opengl -no-feature-tabletevent -no-sql-sqlite -no-sql-odbc -- -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake) >"$obra.configure.log" 2>&1 ||
    { tail -n 40 "$obra.configure.log"; exit 1; }
  cmake --build "$obra" -j "$JOBS" >"$obra.build.log" 2>&1 || { tail -n 60 "$obra.build.log"; exit 1; }
  cmake --install "$obra" >/dev/null
  marcar qt6-base
}

# Qt Multimedia looks for Media Foundation's libraries by their Windows spelling (Mf, Mfplat,
# Propsys...), which a case-sensitive file system does not match to MinGW's lower-case files.
_mingw_lib=/usr/x86_64-w64-mingw32/lib
declare -A OPCOES_QT=([qt6-multimedia]="-DWMF_MF_LIBRARY=$_mingw_lib/libmf.a
  -DWMF_MFUUID_LIBRARY=$_mingw_lib/libmfuuid.a -DWMF_MFPLAT_LIBRARY=$_mingw_lib/libmfplat.a
  -DWMF_MFCORE_LIBRARY=$_mingw_lib/libmfcore.a -DWMF_PROPSYS_LIBRARY=$_mingw_lib/libpropsys.a")

# It also includes some headers by mixed-case names (Mferror.h, InitGuid.h, even QUrl.h) that
# MinGW and Qt ship in lower case: links with those names, in a folder of their own.
maiusculas() { # fontes destino
  local h alvo
  rm -rf "$2" && mkdir -p "$2"
  grep -rhoE '#include [<"][A-Za-z0-9_]*[A-Z][A-Za-z0-9_]*\.h[>"]' "$1/src" |
    sed 's/#include [<"]//; s/[>"]$//' | sort -u | while read -r h; do
    for alvo in /usr/x86_64-w64-mingw32/include/"${h,,}" "$PREFIXO"/include/Qt*/"${h,,}"; do
      if [[ -f $alvo && ! -e $(dirname "$alvo")/$h ]]; then
        ln -s "$alvo" "$2/$h"
        break
      fi
    done
  done
}

# qt_modulo pacote-fonte pacote-dev [opcional]: an optional module whose source or build fails is
# reported and left out (the client's CMake then leaves out what needs it).
qt_modulo() {
  local fonte=$1 dev=$2 opcional=${3:-} src obra=$OBRA/$1
  feito "$fonte" && return 0
  if [[ -n $opcional && -f $MARCAS/$fonte.falhou ]]; then
    info "$fonte: left out, it failed before (log $obra.log; delete $MARCAS/$fonte.falhou to retry)"
    return 0
  fi
  rm -rf "$obra" && mkdir -p "$obra"
  if src=$(fonte_qt "$fonte" "$dev" 2>"$obra.log"); then
    info "Qt module $(basename "$src") for Windows"
    local extra
    read -r -d "" -a extra <<<"${OPCOES_QT[$fonte]:-}" || true
    if [[ $fonte == qt6-multimedia ]]; then
      maiusculas "$src" "$obra-maiusculas"
      extra+=("-DCMAKE_CXX_FLAGS=-I$obra-maiusculas")
    fi
    if cmake -S "$src" -B "$obra" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$PREFIXO/lib/cmake/Qt6/qt.toolchain.cmake" \
      -DCMAKE_INSTALL_PREFIX="$PREFIXO" "${extra[@]}" >>"$obra.log" 2>&1 &&
      cmake --build "$obra" -j "$JOBS" >>"$obra.log" 2>&1 &&
      cmake --install "$obra" >>"$obra.log" 2>&1; then
      marcar "$fonte"
      return 0
    fi
  fi
  tail -n 30 "$obra.log"
  if [[ -z $opcional ]]; then
    echo "$fonte did not build for Windows (log: $obra.log)" >&2
    exit 1
  fi
  info "$fonte did not build for Windows (log: $obra.log); going on without it"
  touch "$MARCAS/$fonte.falhou"
}

terceiros_conferidos() {
  (cd "$TERCEIROS" && sha256sum --quiet -c SHA256SUMS) ||
    { echo "checksum mismatch in $TERCEIROS (SHA256SUMS)" >&2; exit 1; }
}

terceiro() { # nome tarball [opções cmake...]
  local nome=$1 tarball=$2
  shift 2
  feito "$nome" && return 0
  info "$nome for Windows"
  local src=$FONTES/$nome obra=$OBRA/$nome
  rm -rf "$src" "$obra" && mkdir -p "$src" "$obra"
  tar -xzf "$TERCEIROS/$tarball" -C "$src" --strip-components=1
  (cmake -S "$src" -B "$obra" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$PREFIXO/lib/cmake/Qt6/qt.toolchain.cmake" \
    -DCMAKE_INSTALL_PREFIX="$PREFIXO" "$@" &&
    cmake --build "$obra" -j "$JOBS" && cmake --install "$obra") >"$obra.log" 2>&1 ||
    { tail -n 40 "$obra.log"; exit 1; }
  marcar "$nome"
}

inicio=$SECONDS
pacotes_windows
fonte_apt
export CORVALE_WINDOWS_PREFIX=$PREFIXO
qt_base
qt_modulo qt6-svg qt6-svg-dev
qt_modulo qt6-websockets qt6-websockets-dev
# Qt Multimedia bakes its shaders with the host's qsb against Qt Shader Tools for the target.
qt_modulo qt6-shadertools qt6-shadertools-dev opcional
qt_modulo qt6-multimedia qt6-multimedia-dev opcional
terceiros_conferidos
terceiro qcoro qcoro-0.8.0.tar.gz -DUSE_QT_VERSION=6 -DBUILD_TESTING=OFF \
  -DQCORO_BUILD_EXAMPLES=OFF -DQCORO_WITH_QTDBUS=OFF -DQCORO_WITH_QML=OFF -DQCORO_WITH_QUICK=OFF \
  -DQCORO_WITH_QTQUICK=OFF -DQCORO_WITH_QTTEST=OFF
terceiro qtkeychain qtkeychain-0.13.2.tar.gz -DBUILD_WITH_QT6=ON -DBUILD_TRANSLATIONS=OFF \
  -DBUILD_TEST_APPLICATION=OFF -DBUILD_SHARED_LIBS=ON
marcar pronto
info "Windows dependencies ready in $PREFIXO ($((SECONDS - inicio)) s this run)"
