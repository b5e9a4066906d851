# The embedded Firebird engine coordinates every process that opens a database file through one
# lock folder per machine, /tmp/firebird (mode 0770, group firebird). A non-root user needs the
# group firebird; `scripts/setup` adds the invoking user to it.
#
#   source scripts/lib/fbgrupo.sh
#   fb_grupo_embutido "$0" "$@"   # before the first database access
#
# When the user is a member whose membership this session does not carry yet (added since the
# login), the script is run again under the group (sg); without membership it stops with the fix.
fb_grupo_embutido() {
  [ "$(id -u)" -eq 0 ] && return 0
  id -nG | tr ' ' '\n' | grep -qx firebird && return 0
  local script=$1; shift
  if id -nG "$(id -un)" | tr ' ' '\n' | grep -qx firebird && command -v sg >/dev/null; then
    exec sg firebird -c "$(printf '%q ' bash "$script" "$@")"
  fi
  echo "$(basename "$script"): the embedded Firebird engine needs the group firebird (its lock folder" \
       "/tmp/firebird is shared by every process of this machine); run 'sudo scripts/setup' once," \
       "it adds $(id -un) to the group" >&2
  exit 1
}
