#!/bin/sh
# The "browser" Wine starts for http(s) pages in the tests' Wine prefix: it writes down each
# argument it was given, one a line, next to the prefix.
for arg in "$@"; do printf '%s\n' "$arg"; done >>"$WINEPREFIX/navegador.txt"
