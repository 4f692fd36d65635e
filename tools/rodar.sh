#!/usr/bin/env bash
# ./dev run: builds the local reference service and the client (release, build/release), starts
# the service with its demo data on a loopback port and opens the client built against that
# port; the service stops when the client closes.
# Run it again while the first one is open and it only opens one more client (with preferences
# of its own) against the same service, so two people can see each other's changes.
set -euo pipefail
cd "$(dirname "$0")/.."
RAIZ=$PWD
JOBS=${JOBS:-$(nproc)}
DADOS=${XDG_DATA_HOME:-$HOME/.local/share}/corvale-servico
BANCO=$DADOS/corvale.db
LOG=$DADOS/servico.log
PIDS=$DADOS/servico.pid
# The log carries reset links and invite codes, the database password hashes: only for us.
mkdir -p -m 700 "$DADOS"
chmod 700 "$DADOS"

info() { printf '\033[1;34m==>\033[0m %s\n' "$*"; }

livre() { # porta: succeeds when nothing listens on 127.0.0.1:porta
  # As the service binds (SO_REUSEADDR): connections still closing (TIME_WAIT after the browser
  # went) do not hold the port, only a listener does.
  python3 - "$1" <<'PY'
import socket, sys
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
try:
    s.bind(("127.0.0.1", int(sys.argv[1])))
    s.listen(1)
except OSError:
    sys.exit(1)
PY
}

qualquer_porta() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

inicio_de() { # pid: when the process started (clock ticks since boot); fails when it is gone
  local stat campos
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  # After the command name in parentheses: state, ppid, ... starttime is the 20th field.
  stat=${stat##*) }
  read -r -a campos <<<"$stat"
  [[ -n ${campos[19]:-} ]] || return 1
  echo "${campos[19]}"
}

processo_nosso() { # pid início: the very process started then (a reused pid has another start)
  [[ -n ${1:-} && -n ${2:-} ]] || return 1
  [[ $(inicio_de "$1" 2>/dev/null) == "$2" ]]
}

parar() { # pid início: stops that process, and only it, when it still runs
  processo_nosso "$1" "$2" || return 0
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

servico_rodando() { # answers the pid of a service started here that is still alive
  [[ -f $PIDS ]] || return 1
  local pid inicio
  read -r pid inicio <"$PIDS" || true
  processo_nosso "$pid" "$inicio" || return 1
  tr '\0' ' ' <"/proc/$pid/cmdline" | grep -q corvale_servico || return 1
  echo "$pid"
}

# Tests load the functions above without running anything below.
if [[ ${CORVALE_RODAR_FUNCOES:-} == 1 ]]; then return 0; fi

compilar() { # porta
  info "build (release, service at http://127.0.0.1:$1)"
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVALE_TESTS=OFF \
    -DCORVALE_BASE_URL="http://127.0.0.1:$1" -DCMAKE_CXX_COMPILER_LAUNCHER=ccache >/dev/null
  cmake --build build/release -j "$JOBS"
}

# Another client against the service that is already running.
if servico_rodando >/dev/null; then
  PORTA=$(<"$DADOS/porta")
  compilar "$PORTA"
  n=2
  while [[ -d $DADOS/cliente-$n && -f $DADOS/cliente-$n/.em-uso ]] && kill -0 "$(<"$DADOS/cliente-$n/.em-uso")" 2>/dev/null; do
    n=$((n + 1))
  done
  mkdir -p "$DADOS/cliente-$n"
  info "another client (preferences in $DADOS/cliente-$n)"
  echo $$ >"$DADOS/cliente-$n/.em-uso"
  trap 'rm -f "$DADOS/cliente-$n/.em-uso"' EXIT
  XDG_CONFIG_HOME=$DADOS/cliente-$n "$RAIZ/build/release/bin/corvale_enterprise" "$@"
  exit $?
fi

# The port is baked into the client's build: keep the same one between runs while it is free.
PORTA=""
[[ -f $DADOS/porta ]] && PORTA=$(<"$DADOS/porta")
if [[ -z $PORTA ]] || ! livre "$PORTA"; then
  PORTA=$(qualquer_porta)
  echo "$PORTA" >"$DADOS/porta"
fi
compilar "$PORTA"

SERVICO_PID=""
SERVICO_INICIO=""
TAIL_PID=""
TAIL_INICIO=""
# shellcheck disable=SC2317 # runs from the trap
encerrar() {
  # Only the processes started here, checked before the signal: one that ended long ago may
  # have left its pid to someone else.
  parar "$TAIL_PID" "$TAIL_INICIO"
  parar "${SALA_PID:-}" "${SALA_INICIO:-}"
  parar "$SERVICO_PID" "$SERVICO_INICIO"
  rm -f "$PIDS"
}
trap encerrar EXIT
trap 'exit 130' INT TERM

# The stand-in media server beside the service, sharing the token key and secret with it
# (development values; set CORVALE_MIDIA_CHAVE and CORVALE_MIDIA_SEGREDO to use others).
export CORVALE_MIDIA_CHAVE=${CORVALE_MIDIA_CHAVE:-APIcorvaledev}
export CORVALE_MIDIA_SEGREDO=${CORVALE_MIDIA_SEGREDO:-corvale-dev-segredo-de-midia-local-0001}
SALA_PORTA=$(qualquer_porta)
export CORVALE_MIDIA_URL=ws://127.0.0.1:$SALA_PORTA
"$RAIZ/build/release/bin/corvale_sala" --porta "$SALA_PORTA" >>"$DADOS/sala.log" 2>&1 &
SALA_PID=$!
SALA_INICIO=$(inicio_de "$SALA_PID" || true)
info "media server on $CORVALE_MIDIA_URL (log $DADOS/sala.log)"

info "service on http://127.0.0.1:$PORTA (database $BANCO; console below)"
(umask 077 && : >"$LOG")
chmod 600 "$LOG"
"$RAIZ/build/release/bin/corvale_servico" --porta "$PORTA" --banco "$BANCO" --demo >>"$LOG" 2>&1 &
SERVICO_PID=$!
SERVICO_INICIO=$(inicio_de "$SERVICO_PID" || true)
echo "$SERVICO_PID $SERVICO_INICIO" >"$PIDS"
tail -n +1 -f "$LOG" &
TAIL_PID=$!
TAIL_INICIO=$(inicio_de "$TAIL_PID" || true)

for _ in $(seq 1 300); do
  grep -q '^pronto na porta ' "$LOG" && break
  if ! kill -0 "$SERVICO_PID" 2>/dev/null; then
    echo "o serviço não começou; veja $LOG" >&2
    exit 1
  fi
  sleep 0.1
done
grep -q '^pronto na porta ' "$LOG" || { echo "o serviço não respondeu a tempo; veja $LOG" >&2; exit 1; }

info "client (close it to stop the service)"
status=0
"$RAIZ/build/release/bin/corvale_enterprise" "$@" || status=$?
exit "$status"
