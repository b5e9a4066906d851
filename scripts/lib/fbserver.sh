# Starts a private Firebird server on a loopback port for the tests and stops it again.
# Exports TOLVIK_FB_TEST_SERVER (host/port) and TOLVIK_FB_PASSWORD for the server-side test run.
fbserver_start() {
  export TOLVIK_FB_PORT="${TOLVIK_FB_PORT:-30500}"
  if ss -Hltn "sport = :$TOLVIK_FB_PORT" 2>/dev/null | grep -q .; then
    echo "port $TOLVIK_FB_PORT is already in use; set TOLVIK_FB_PORT" >&2
    return 1
  fi
  FB_ROOT=$(mktemp -d /tmp/tolvik-fbserver-XXXXXX)
  export FB_ROOT
  local lib=/usr/lib/x86_64-linux-gnu/firebird/3.0
  for f in "$lib"/*; do
    case "$(basename "$f")" in firebird.conf|security3.fdb) ;; intl) cp -rL "$f" "$FB_ROOT/" ;; *) ln -s "$f" "$FB_ROOT/" ;; esac
  done
  cp /etc/firebird/3.0/firebird.conf "$FB_ROOT/firebird.conf"
  cp /var/lib/firebird/3.0/system/security3.fdb "$FB_ROOT/security3.fdb" 2>/dev/null || true
  cat >> "$FB_ROOT/firebird.conf" <<CONF
RemoteServicePort = $TOLVIK_FB_PORT
RemoteBindAddress = 127.0.0.1
SecurityDatabase = $FB_ROOT/security3.fdb
CONF
  mkdir -p "$FB_ROOT/lock"
  export TOLVIK_FB_PASSWORD="${TOLVIK_FB_PASSWORD:-tolvik-test}"
  # Set the SYSDBA password in our private security database (embedded access, no server needed).
  FIREBIRD="$FB_ROOT" FIREBIRD_LOCK="$FB_ROOT/lock" isql-fb -q -user SYSDBA "$FB_ROOT/security3.fdb" >/dev/null 2>&1 <<SQL || true
CREATE OR ALTER USER SYSDBA PASSWORD '$TOLVIK_FB_PASSWORD' USING PLUGIN Srp;
COMMIT;
SQL
  # The server puts itself in the background; its pid is found from the listening port.
  FIREBIRD="$FB_ROOT" FIREBIRD_LOCK="$FB_ROOT/lock" /usr/sbin/firebird >"$FB_ROOT/server.log" 2>&1 </dev/null &
  FB_PID=""
  for _ in $(seq 1 50); do
    FB_PID=$(ss -Hltnp "sport = :$TOLVIK_FB_PORT" 2>/dev/null | grep -o 'pid=[0-9]*' | head -n1 | cut -d= -f2)
    [ -n "$FB_PID" ] && break
    sleep 0.2
  done
  if [ -z "$FB_PID" ]; then
    echo "could not start the Firebird server for the tests" >&2
    cat "$FB_ROOT/server.log" >&2
    return 1
  fi
  # Tests run on the embedded engine by default; the data layer runs again with TOLVIK_FB_SERVER set.
  export TOLVIK_FB_TEST_SERVER="127.0.0.1/$TOLVIK_FB_PORT"
  echo "Firebird server for tests on $TOLVIK_FB_TEST_SERVER (pid $FB_PID)"
}

fbserver_stop() {
  # Every server process started with our root (the listener and what it forked).
  local pids="${FB_PID:-}" p
  if [ -n "${FB_ROOT:-}" ]; then
    for p in $(pgrep -f /usr/sbin/firebird); do
      tr '\0' '\n' < "/proc/$p/environ" 2>/dev/null | grep -qx "FIREBIRD=$FB_ROOT" && pids="$pids $p"
    done
  fi
  for p in $pids; do kill "$p" 2>/dev/null || true; done
  for p in $pids; do
    for _ in $(seq 1 25); do kill -0 "$p" 2>/dev/null || break; sleep 0.2; done
    kill -9 "$p" 2>/dev/null || true
  done
  [ -n "${FB_ROOT:-}" ] && rm -rf "$FB_ROOT" || true
}
