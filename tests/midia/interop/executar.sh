#!/usr/bin/env bash
# Runs the media interop tests inside a network namespace of their own: loopback plus one
# interface with a private address that exists only there (LiveKit's WebRTC stack ignores
# loopback for ICE), so nothing leaves the machine. Exit 77 (skipped) only where the namespace
# cannot be made.
#   executar.sh CORVALE_SALA [CORVALE_SONDA]
# With CORVALE_ROTEIRO=script.mjs it runs that script instead of the tests (the benchmark).
set -euo pipefail
argumentos=()
for a in "$@"; do argumentos+=("$(realpath "$a")"); done
set -- "${argumentos[@]}"
cd "$(dirname "$0")"
AQUI=$PWD

if [[ ${CORVALE_NA_REDE_PROPRIA:-} != 1 ]]; then
  if [[ ! -d node_modules/@livekit/rtc-node ]]; then
    echo "falta o SDK do LiveKit para Node em $PWD/node_modules: rode ./dev setup" >&2
    exit 1
  fi
  if ! unshare -n true 2>/dev/null && ! unshare -rn true 2>/dev/null; then
    echo "SKIP: não foi possível criar um namespace de rede (unshare -n); testes de interoperabilidade não rodaram"
    exit 77
  fi
  opcao=-n
  unshare -n true 2>/dev/null || opcao=-rn
  # A process group of its own, so whatever the tests started ends with them.
  exec env CORVALE_NA_REDE_PROPRIA=1 unshare "$opcao" setsid --wait "$AQUI/executar.sh" "$@"
fi

pular() {
  echo "SKIP: $1; testes de interoperabilidade não rodaram"
  exit 77
}
ip link set lo up || pular "o loopback do namespace não subiu"
# A dummy interface where the kernel has it, else a veth pair kept inside the namespace.
if ! ip link add corvale0 type dummy 2>/dev/null; then
  ip link add corvale0 type veth peer name corvale1 2>/dev/null ||
    pular "não foi possível criar uma interface no namespace (nem dummy nem veth)"
  ip link set corvale1 up
fi
ip addr add 10.231.7.1/24 dev corvale0
ip link set corvale0 up

export CORVALE_SALA=$1 CORVALE_SONDA=${2:-}
# Servers and peers left behind by a test that was cut short end with the run.
limpar() {
  local rc=$?
  trap '' TERM
  kill -TERM -- -$$ 2>/dev/null || true
  exit "$rc"
}
trap limpar EXIT
trap 'exit 143' TERM INT
if [[ -n ${CORVALE_ROTEIRO:-} ]]; then
  node "$CORVALE_ROTEIRO" &
else
  node --test --test-concurrency=1 --test-timeout=600000 interop.test.mjs &
fi
wait $!
