#!/usr/bin/env bash
# tools/rodar.sh (./dev run): the port check and the stopping of what it started.
set -uo pipefail
RODAR=$(cd "$(dirname "$0")/../.." && pwd)/tools/rodar.sh
TMP=$(mktemp -d)
FILHOS=()
trap 'for p in "${FILHOS[@]}"; do kill "$p" 2>/dev/null; done; rm -rf "$TMP"' EXIT
export XDG_DATA_HOME=$TMP
CORVALE_RODAR_FUNCOES=1 source "$RODAR"
set +e
falhas=0
confere() { # descrição comando...
  local d=$1
  shift
  if "$@"; then echo "PASS: $d"; else echo "FAIL: $d"; falhas=$((falhas + 1)); fi
}
nao() { ! "$@" 2>/dev/null; }
vivo() { kill -0 "$1" 2>/dev/null; }

porta=$(qualquer_porta)

# A port whose last connection is still closing (TIME_WAIT on the server side): free for the
# service, which binds with SO_REUSEADDR.
python3 - "$porta" <<'PY'
import socket, sys
porta = int(sys.argv[1])
l = socket.socket()
l.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
l.bind(("127.0.0.1", porta))
l.listen(1)
c = socket.create_connection(("127.0.0.1", porta))
s, _ = l.accept()
s.close()  # the server side closes first, so it is the one left in TIME_WAIT
l.close()
c.recv(1)
c.close()
PY
em_espera() { # porta: a socket on that local port is in TIME_WAIT (state 06 in /proc/net/tcp)
  awk -v p="$(printf '%04X' "$1")" 'NR > 1 && $4 == "06" && substr($2, index($2, ":") + 1) == p { f = 1 } END { exit !f }' /proc/net/tcp
}
confere "a connection in TIME_WAIT is there" em_espera "$porta"
confere "only closing connections: the port is reused" livre "$porta"

# A port something listens on is not free.
python3 -c "import socket,time; s=socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1); s.bind(('127.0.0.1',$porta)); s.listen(1); print('ok', flush=True); time.sleep(30)" >"$TMP/ouvindo" &
FILHOS+=($!)
for _ in $(seq 1 50); do [[ -s $TMP/ouvindo ]] && break; sleep 0.1; done
confere "a listener holds the port" nao livre "$porta"

# Stopping: only the very process that was started.
sleep 30 &
pid=$!
FILHOS+=("$pid")
inicio=$(inicio_de "$pid")
confere "start time read" test -n "$inicio"
confere "the process is ours" processo_nosso "$pid" "$inicio"
# The same pid with another start time is someone else (a pid reused after ours ended).
parar "$pid" "$((inicio + 1))"
confere "a reused pid is left alone" vivo "$pid"
parar "$pid" "$inicio"
confere "ours is stopped" nao vivo "$pid"
confere "a process that ended is not ours" nao processo_nosso "$pid" "$inicio"
confere "no pid, nothing stopped" parar "" ""

# A stored pid file that names a live process which is not the service started then.
mkdir -p "$DADOS"
sleep 30 &
outro=$!
FILHOS+=("$outro")
echo "$outro 1" >"$PIDS"
confere "a pid file of another process: no service" nao servico_rodando
echo "$outro $(inicio_de "$outro")" >"$PIDS"
confere "a live process that is not the service: no service" nao servico_rodando

[[ $falhas -eq 0 ]]
