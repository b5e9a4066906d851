# Starts a private Firebird server on a loopback port for the tests and stops it again.
# Exports TOLVIK_FB_SERVER (host/port) and TOLVIK_FB_PASSWORD for the server-side test run.
fbserver_start() {
  export TOLVIK_FB_PORT="${TOLVIK_FB_PORT:-30500}"
  FB_ROOT=$(mktemp -d /tmp/tolvik-fbserver-XXXXXX)
  export FB_ROOT
  local lib=/usr/lib/x86_64-linux-gnu/firebird/3.0
  for f in "$lib"/*; do
    case "$(basename "$f")" in firebird.conf|security3.fdb) ;; *) ln -s "$f" "$FB_ROOT/" ;; esac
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
  FIREBIRD="$FB_ROOT" FIREBIRD_LOCK="$FB_ROOT/lock" /usr/sbin/firebird >"$FB_ROOT/server.log" 2>&1 &
  FB_PID=$!
  for _ in $(seq 1 50); do
    if (exec 3<>/dev/tcp/127.0.0.1/$TOLVIK_FB_PORT) 2>/dev/null; then break; fi
    sleep 0.2
  done
  export TOLVIK_FB_SERVER="127.0.0.1/$TOLVIK_FB_PORT"
  echo "Firebird server for tests on $TOLVIK_FB_SERVER (pid $FB_PID)"
}

fbserver_stop() {
  [ -n "${FB_PID:-}" ] && kill "$FB_PID" 2>/dev/null || true
  [ -n "${FB_ROOT:-}" ] && rm -rf "$FB_ROOT" || true
}
