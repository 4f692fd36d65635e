# Shared by the Windows build scripts: where the cache lives and what keys it.
# The cache is keyed by every version that goes into it, so a new Qt, MinGW or library release,
# or a change of recipe (REVISAO), lands in a folder of its own instead of mixing with an old one.
REVISAO=1
versao() { dpkg-query -W -f='${Version}' "$1" 2>/dev/null || echo ausente; }
TERCEIROS=${CORVALE_TERCEIROS:-/work/shared/third-party}
QCORO_VERSAO=0.8.0
QTKEYCHAIN_VERSAO=0.13.2
chave_cache() {
  local qt mingw
  qt=$(versao qt6-base-dev)
  mingw=$(versao g++-mingw-w64-x86-64-posix)
  printf 'qt%s-mingw%s-qcoro%s-qtkeychain%s-r%s' "${qt%%+*}" "${mingw%%+*}" "$QCORO_VERSAO" \
    "$QTKEYCHAIN_VERSAO" "$REVISAO"
}
CACHE_WINDOWS=${CORVALE_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/corvale-windows}/$(chave_cache)
PREFIXO=$CACHE_WINDOWS/prefixo
