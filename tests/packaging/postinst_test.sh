#!/bin/sh
# The postinst never follows a link that the user tolvik (owner of the program folder) can put in
# place of an entry of that folder. The script runs on a copy of the installed tree, with chown,
# install and the package tools stubbed on PATH (so no root is needed): the chown stub writes down
# what a real chown would change, the link's target when it would follow one.
#   tests/packaging/postinst_test.sh [POSTINST]     (default: packaging/debian/postinst)
set -eu
FONTE=$(cd "$(dirname "$0")/../.." && pwd)
POSTINST=${1:-$FONTE/packaging/debian/postinst}
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
EXEC=$T/opt/tolvik/Exec
BASE=$T/opt/tolvik/Base
VITIMA=$T/vitima   # a folder of root's that must keep its owner
MUDADOS=$T/chown.txt

mkdir "$T/bin"
cat > "$T/bin/chown" <<'EOF'
#!/bin/sh
h=0
while [ $# -gt 0 ]; do
  case $1 in -h) h=1; shift ;; -*) shift ;; *) break ;; esac
done
shift  # owner:group
for f; do
  if [ -L "$f" ] && [ $h = 0 ]; then readlink -f -- "$f"; else printf '%s\n' "$f"; fi >> "$MUDADOS"
done
EOF
# The real install, without the owner and group (the user tolvik may not exist here).
cat > "$T/bin/install" <<'EOF'
#!/bin/sh
n=$#
while [ $n -gt 0 ]; do
  a=$1; shift; n=$((n - 1))
  case $a in -o|-g) shift; n=$((n - 1)) ;; *) set -- "$@" "$a" ;; esac
done
exec /usr/bin/install "$@"
EOF
for f in getent adduser deb-systemd-helper deb-systemd-invoke systemctl; do printf '#!/bin/sh\nexit 0\n' > "$T/bin/$f"; done
chmod +x "$T/bin"/*

sed -e "s|^PASTA=.*|PASTA=$EXEC|" -e "s|^BASE=.*|BASE=$BASE|" \
    -e "s|/usr/share/tolvik-arquivo/Config.ini|$FONTE/packaging/Config.ini|" "$POSTINST" > "$T/postinst"
grep -q "^PASTA=$EXEC\$" "$T/postinst" && grep -q "^BASE=$BASE\$" "$T/postinst" ||
  { echo "postinst_test: PASTA= or BASE= not found in $POSTINST" >&2; exit 1; }

falhas=0
falha() { echo "FAIL [$caso]: $*" >&2; falhas=$((falhas + 1)); }
mudou() { grep -qxF -- "$1" "$MUDADOS"; }
modo() { stat -c %a -- "$1" 2>/dev/null || echo missing; }

# caso | what is put in place before configure | expected exit status
while IFS='|' read -r caso preparo esperado; do
  rm -rf "$T/opt" "$VITIMA"
  mkdir -p "$EXEC" "$BASE" "$VITIMA"
  mkdir -m 0750 "$EXEC/Log"
  mkdir -m 0700 "$EXEC/Temp"
  : > "$MUDADOS"
  (cd "$EXEC" && eval "$preparo")
  rc=0
  PATH="$T/bin:$PATH" MUDADOS=$MUDADOS sh "$T/postinst" configure "" > "$T/saida" 2>&1 || rc=$?
  [ "$rc" = "$esperado" ] || falha "exit $rc, expected $esperado: $(cat "$T/saida")"
  mudou "$VITIMA" && falha "chown reached the link's target $VITIMA"
  [ -e "$VITIMA/Config.ini" ] && falha "Config.ini written through a link"
  ls -d "$T/opt/tolvik"/.tolvik-arquivo.* > /dev/null 2>&1 && falha "temporary folder left behind"
  if [ "$esperado" = 0 ]; then
    for d in "$EXEC" "$BASE" "$EXEC/Log" "$EXEC/Temp"; do mudou "$d" || falha "$d not given to tolvik"; done
    [ "$(modo "$EXEC/Log")" = 750 ] || falha "Log/ mode $(modo "$EXEC/Log")"
    [ "$(modo "$EXEC/Temp")" = 700 ] || falha "Temp/ mode $(modo "$EXEC/Temp")"
  else
    grep -q "tolvik-arquivo: $EXEC/" "$T/saida" || falha "no message naming the refused entry"
  fi
  case $caso in
    *novo*)
      cmp -s "$EXEC/Config.ini" "$FONTE/packaging/Config.ini" || falha "Config.ini is not the template"
      [ "$(modo "$EXEC/Config.ini")" = 600 ] || falha "Config.ini mode $(modo "$EXEC/Config.ini")" ;;
    *existente*) [ "$(cat "$EXEC/Config.ini")" = "[DADOS]" ] || falha "the existing Config.ini was replaced" ;;
  esac
done <<EOF
tree as the package leaves it, Config.ini novo|:|0
Config.ini existente kept|echo '[DADOS]' > Config.ini|0
Log/ and Temp/ missing are created|rmdir Log Temp|0
Log/ as a link to root's folder|rmdir Log && ln -s "$VITIMA" Log|1
Temp/ as a link to root's folder|rmdir Temp && ln -s "$VITIMA" Temp|1
Log/ as a dangling link|rmdir Log && ln -s "$VITIMA/nada" Log|1
Log/ as a file|rmdir Log && : > Log|1
Config.ini as a link into root's folder|ln -s "$VITIMA/Config.ini" Config.ini|1
EOF

[ "$falhas" = 0 ] || exit 1
echo "postinst_test: OK"
