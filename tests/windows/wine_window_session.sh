#!/usr/bin/env bash
# Inside xvfb-run: trawlet.exe under Wine, driven with xdotool as a person would.
# From run_wine_package_test.sh (TRAWLET_TEST_* variables).
set -euo pipefail
app=$TRAWLET_TEST_APP term=$TRAWLET_TEST_TERM folder=$TRAWLET_TEST_FOLDER work=$TRAWLET_TEST_WORK wine=$TRAWLET_TEST_WINE
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
trap '"$wineserver" -k </dev/null >/dev/null 2>&1 || true' EXIT

# waitfor SECONDS command...: retries the command every second.
waitfor() {
  local n=$1; shift
  for ((i = 0; i < n; i++)); do "$@" >/dev/null 2>&1 && return 0; sleep 1; done
  return 1
}
window() { xdotool search --onlyvisible --name "$1" | head -n1; }

# The folder given on the command line is the search path, as from Explorer's menu.
"$wine" "$app/trawlet.exe" "$folder" </dev/null >"$work/window.log" 2>&1 &
pid=$!
if ! waitfor 300 window '^Trawlet2\.4$'; then
  echo "FAILED: no window titled Trawlet2.4 appeared"; cat "$work/window.log"; exit 1
fi
wid=$(window '^Trawlet2\.4$')
echo "ok: the window Trawlet2.4 is up"
sleep 2
xdotool windowfocus --sync "$wid"
# The text box has the focus when the window opens; Enter in it starts the search.
xdotool type --delay 80 "$term"
xdotool key Return
# Several workers with PDF files checked: the program asks first; any answer
# but "cancel" (the focused default) searches.
if waitfor 5 window '^提醒$'; then
  xdotool windowfocus --sync "$(window '^提醒$')"
  xdotool key Tab space
fi

# The results are saved with the window's "保存列表" button, the one before the
# result grid: a click into the grid, Shift+Tab, Space, and a name typed into
# the save dialog. Until the search has ended there may be nothing to save yet.
list="$work/found-list.txt"
winlist="Z:${list//\//\\}"
eval "$(xdotool getwindowgeometry --shell "$wid")"
saved=0
for attempt in 1 2 3 4 5 6; do
  sleep 5
  xdotool windowfocus --sync "$wid"
  xdotool mousemove --window "$wid" $((WIDTH / 4)) $((HEIGHT * 3 / 4)) click 1
  xdotool key shift+Tab space
  sleep 2
  focus=$(xdotool getwindowfocus)
  if [ "$focus" != "$wid" ] && [ -n "$(xdotool getwindowname "$focus" 2>/dev/null)" ]; then
    name=$(xdotool getwindowname "$focus")
    if [ "$name" = "Trawlet2.4" ]; then
      # "nothing to save yet" message box: dismiss it and try again.
      xdotool key Return; continue
    fi
    xdotool key ctrl+a
    xdotool type --delay 30 "$winlist"
    xdotool key Return
    if waitfor 10 test -s "$list"; then saved=1; break; fi
  else
    xdotool key Escape
  fi
done
import -window root "$work/wine-window.png" || true
if [ "$saved" != 1 ]; then
  echo "FAILED: the list of results could not be saved from the window"; exit 1
fi

# Every expected file is in the saved list, and nothing else.
python3 - "$list" "$work/expected.txt" <<'PY'
import sys
text = open(sys.argv[1], encoding='utf-8-sig').read().splitlines()
rows = [l for l in text[2:] if l.strip()]
expected = [l.strip() for l in open(sys.argv[2], encoding='utf-8') if l.strip()]
missing = [e for e in expected if not any(e in r for r in rows)]
if missing or len(rows) != len(expected):
    print('FAILED: the window found %d files, expected %d; missing: %s' % (len(rows), len(expected), missing))
    print('\n'.join(rows))
    sys.exit(1)
print('ok: the search typed into the window found the %d files the Linux program finds' % len(rows))
PY

# Alt+F4 closes the window the normal way; the settings go beside the program.
xdotool windowfocus --sync "$wid"
xdotool key alt+F4
if ! waitfor 60 bash -c "! kill -0 $pid"; then
  echo "FAILED: trawlet.exe did not end after Alt+F4"; exit 1
fi
ini="$app/trawlet.ini"
if [ ! -f "$ini" ]; then echo "FAILED: closing did not write $ini"; exit 1; fi
if ! grep -q "^findtext=$term" "$ini"; then
  echo "FAILED: $ini lacks findtext=$term:"; cat "$ini"; exit 1
fi
echo "ok: closing wrote trawlet.ini beside the program with the search text"
