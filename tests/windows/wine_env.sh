# Sourced by the Wine test scripts.
# wine_start PREFIX HOME WINE: a private Wine prefix and home (no desktop menus,
# no Mono or Gecko prompts, no debug chatter), its server started apart, with its
# output away from ctest's pipes (held open, they hang ctest), and stopped at exit.
wine_start() {
  export WINEPREFIX="$1" HOME="$2" WINEDEBUG=-all
  export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
  mkdir -p "$HOME"
  wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
  ("$wineserver" -p; "$3" cmd /c exit) </dev/null >/dev/null 2>&1 || true
  trap '"$wineserver" -k </dev/null >/dev/null 2>&1 || true' EXIT
}

# A Linux path as Wine's Z: drive names it, without a trailing backslash.
winpath() { local p="Z:${1//\//\\}"; echo "${p%\\}"; }

# A --json run's records as "found|failed <TAB> path below the folder <TAB> reason
# <TAB> detail", sorted, for comparing two programs' answers.
rows() {  # json-file folder-prefix
  python3 - "$1" "$2" <<'PY'
import json, sys
prefix = sys.argv[2].replace('\\', '/').rstrip('/') + '/'
rows = []
for line in open(sys.argv[1], encoding='utf-8'):
    if line.startswith('{'):
        r = json.loads(line)
        p = r['path'].replace('\\', '/')
        rows.append('\t'.join([r['type'], p[len(prefix):] if p.startswith(prefix) else p, r.get('reason', ''), r.get('detail', '')]))
print('\n'.join(sorted(rows)))
PY
}
