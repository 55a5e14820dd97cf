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
