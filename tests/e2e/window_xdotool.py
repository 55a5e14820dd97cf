#!/usr/bin/env python3
"""The real window on a 1024x768 screen under an X server with a window manager, driven
through the X server by xdotool as a person drives it: type a text (the history holds
longer entries that start with it, so their drop-down opens), click the start button
past the drop-down, Enter again for a second search, click a row whose path is 700
characters long, sort by clicking a header, F3 and Shift+F3 from hit to hit, Delete
(the question, cancelled with Esc), Ctrl+S (the save dialog, cancelled), open the find
dialog with Ctrl+F, close the window with Alt+F4.

Checks: the whole window and its start button are on the screen; the first click on
the start button starts the search although the drop-down was open; exactly what was
typed was searched and the expected rows appeared (read from the window's state file,
TRAWLET_UI_STATE); the keyboard is back in the search box afterwards; the highlighted
row and the preview agree; the window keeps its width, no wider than the screen, with
the long path in the status bar (xdotool getwindowgeometry); the keys did their part;
the find dialog opened; the settings file was written at close with the new history
entry and the window's place.

usage: window_xdotool.py BIN_DIR [SCREENSHOT.png]
Exits 77 (skipped) only when Xvfb, xdotool or openbox is missing.
"""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SCREEN = (1024, 768)
# Typed as keys of the keyboard map: characters an X keyboard map lacks are typed by
# xdotool through a keycode it maps for a moment, which the program may read before or
# after the change (Chinese input is tested in the window tests).
TYPED = "Sunzi"
HISTORY = ["Sunzi,Lorem", "Sunzi bingfa"]


def fail(msg, state=None):
    print("FAIL:", msg, file=sys.stderr)
    if state is not None:
        print(json.dumps(state, ensure_ascii=False, indent=1), file=sys.stderr)
    sys.exit(1)


LAST_STATE = [None]


def wait_for(what, pred, timeout=60):
    end = time.monotonic() + timeout
    while True:
        got = pred()
        if got:
            return got
        if time.monotonic() > end:
            fail("gave up waiting for " + what, LAST_STATE[0])
        time.sleep(0.1)


def main():
    missing = [t for t in ("Xvfb", "xdotool", "openbox") if not shutil.which(t)]
    if missing:
        print("SKIPPED: not installed: " + ", ".join(missing) + " (scripts/packages/gui.txt)")
        return 77
    bin_dir = os.path.abspath(sys.argv[1])
    shot = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else None

    tmp = tempfile.mkdtemp(prefix="trawlet-x-")
    procs = []
    try:
        return run(tmp, bin_dir, shot, procs)
    finally:
        for p in reversed(procs):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(10)
                except subprocess.TimeoutExpired:
                    p.kill()
        shutil.rmtree(tmp, ignore_errors=True)


def run(tmp, bin_dir, shot, procs):
    # The program keeps trawlet.ini beside itself: a copy of it in a folder of our own.
    app = os.path.join(tmp, "app")
    os.makedirs(app)
    for f in os.listdir(bin_dir):
        src = os.path.join(bin_dir, f)
        if f == "trawlet" or (f.endswith(".so") and os.path.isfile(src)):
            shutil.copy2(src, app)
    env = dict(os.environ)
    for k in ("QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "SESSION_MANAGER", "DBUS_SESSION_BUS_ADDRESS"):
        env.pop(k, None)
    home = os.path.join(tmp, "home")
    runtime = os.path.join(tmp, "runtime")
    for d in (home, runtime):
        os.makedirs(d, mode=0o700)
    env.update(HOME=home, XDG_CONFIG_HOME=home + "/.config", XDG_DATA_HOME=home + "/.local/share",
               XDG_CACHE_HOME=home + "/.cache", XDG_RUNTIME_DIR=runtime, LC_ALL="C.UTF-8", LANG="C.UTF-8")

    # Documents: two hold the typed text; one holds only the tail of a history entry, so a
    # completed search text would find it. One sits at the end of a 700-character path.
    docs = os.path.join(tmp, "docs")
    deep = docs
    parts = ["很长的文件夹名称" * 8, "Очень длинная папка " * 6, "a very long folder name " * 6]
    i = 0
    while len(deep) < 700:
        deep = os.path.join(deep, parts[i % 3])
        i += 1
    os.makedirs(deep)
    files = {
        os.path.join(docs, "甲.txt"): "孙子（Sunzi）曰：兵者，国之大事。\n",
        os.path.join(docs, "乙.txt"): "Lorem ipsum dolor sit amet.\n",
        # Its last lines lie beyond the hundred the preview loads at first.
        os.path.join(docs, "丙.txt"): "孙子兵法 Sunzi bingfa\n" + "第二行 Sunzi\n" * 40 + "填充\n" * 200 + "末尾：兵者 bingzhe\n" * 3,
        os.path.join(deep, "孙子.txt"): "这里也有 Sunzi。\n" * 4,
    }
    for path, text in files.items():
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
    long_file = os.path.join(deep, "孙子.txt")
    expected = sorted(p for p, t in files.items() if TYPED in t)
    by_size = sorted(expected, key=lambda p: len(files[p].encode()))

    ini = os.path.join(app, "trawlet.ini")
    with open(ini, "w", encoding="utf-8") as f:
        f.write("[FIND_HISTORY]\n")
        for n, h in enumerate(HISTORY):
            f.write("find%d=%s\n" % (n, h))
        f.write("[DEFAULT_FILETYPE]\ntxt=1\n")
        f.write("[OTHER]\ndef_path=%s\nfindtext=\nUseRegEx=0\nUpper_or_lower=0\nUsemultithread=1\n" % docs)

    # X server and window manager.
    rfd, wfd = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(wfd), "-screen", "0", "%dx%dx24" % SCREEN, "-nolisten", "tcp"],
                            pass_fds=(wfd,), env=env, stderr=subprocess.DEVNULL)
    procs.append(xvfb)
    os.close(wfd)
    with os.fdopen(rfd) as r:
        display = r.readline().strip()
    if not display:
        fail("Xvfb did not start")
    env["DISPLAY"] = ":" + display

    def x(*args, timeout=30):
        return subprocess.run(args, env=env, capture_output=True, text=True, timeout=timeout).stdout

    wm_log = open(os.path.join(tmp, "openbox.log"), "w")
    wm = subprocess.Popen(["openbox"], env=env, stdout=wm_log, stderr=subprocess.STDOUT)
    procs.append(wm)

    def wm_ready():
        if wm.poll() is not None:
            with open(wm_log.name) as f:
                fail("openbox ended (%s): %s" % (wm.returncode, f.read()))
        return "window id #" in x("xprop", "-root", "_NET_SUPPORTING_WM_CHECK")
    wait_for("the window manager", wm_ready)

    state_file = os.path.join(tmp, "state.json")
    log = open(os.path.join(tmp, "trawlet.log"), "w")
    # The program in a Chinese locale (dates and numbers come from ICU); characters in UTF-8.
    prog_env = dict(env, TRAWLET_UI_STATE=state_file, LANG="zh_CN.UTF-8", LC_CTYPE="C.UTF-8")
    prog_env.pop("LC_ALL")
    prog = subprocess.Popen([os.path.join(app, "trawlet")], env=prog_env, stdout=log, stderr=subprocess.STDOUT)
    procs.append(prog)

    def state():
        try:
            with open(state_file, encoding="utf-8") as f:
                LAST_STATE[0] = json.load(f)
                return LAST_STATE[0]
        except (OSError, ValueError):
            return None

    def geometry(wid):
        g = dict(l.split("=", 1) for l in x("xdotool", "getwindowgeometry", "--shell", wid).split())
        return int(g["WIDTH"]), int(g["HEIGHT"])

    def click(pt):
        x("xdotool", "mousemove", "--sync", str(pt[0]), str(pt[1]))
        x("xdotool", "click", "1")

    wid = wait_for("the window", lambda: x("xdotool", "search", "--onlyvisible", "--name", "^Trawlet2\\.4$").split())[0]
    st = wait_for("the state file", state)
    x("xdotool", "windowactivate", "--sync", wid)
    width0, _ = geometry(wid)
    screen_w = int(x("xdotool", "getdisplaygeometry").split()[0])

    # The whole window on the screen, its start button too.
    wx, wy, ww, wh = st["window"]
    if wx < 0 or wy < 0 or wx + ww > SCREEN[0] or wy + wh > SCREEN[1]:
        fail("window at %d,%d %dx%d on a %dx%d screen" % (wx, wy, ww, wh, SCREEN[0], SCREEN[1]), st)
    for name, pt in [("start button", st["startPoint"])] + [(n, b["point"]) for n, b in st["checkBoxes"].items()]:
        if not (0 <= pt[0] < SCREEN[0] and 0 <= pt[1] < SCREEN[1]):
            fail("%s at %r is off the screen" % (name, pt), st)
    print("window %dx%d at %d,%d on a %dx%d screen, every box and the start button on it"
          % (ww, wh, wx, wy, SCREEN[0], SCREEN[1]))

    # Type the text, as keys, into the search box: the history drop-down opens under it.
    click(st["searchBoxPoint"])
    wait_for("the keyboard focus in the search box", lambda: (state() or {}).get("focus") == "findtxtEdit")
    x("xdotool", "type", "--delay", "100", TYPED)
    wait_for("the typed text in the search box", lambda: (state() or {}).get("box", "").startswith(TYPED))
    wait_for("the history drop-down", lambda: (state() or {}).get("popup"))
    time.sleep(0.5)  # let a completion, if any, take place before the click
    # One click on the start button, past the open drop-down, starts the search.
    click(st["startPoint"])
    st = wait_for("the search to end with rows after one click on the start button",
                  lambda: (lambda s: s if s and s["runsEnded"] == 1 and s["rows"] else None)(state()), timeout=30)
    if st["popup"]:
        fail("the drop-down is still open after the search", st)
    # The keyboard is back in the search box: Enter searches again.
    wait_for("the keyboard focus back in the search box", lambda: (state() or {}).get("focus") == "findtxtEdit")
    x("xdotool", "key", "Return")
    st = wait_for("the second search to end with rows",
                  lambda: (lambda s: s if s and s["runsEnded"] == 2 and not s["running"] and s["rows"] else None)(state()))
    print("one click past the drop-down searched; Enter after it searched again")
    if st["searchText"] != TYPED or st["box"] != TYPED:
        fail("searched %r (box %r), typed %r" % (st["searchText"], st["box"], TYPED), st)
    if sorted(st["rows"]) != expected:
        fail("rows %r, expected %r" % (st["rows"], expected), st)
    print("searched exactly %r; %d rows" % (TYPED, len(st["rows"])))

    # A click on the row of the long path: the preview shows it and the status bar names it.
    click(st["rowPoints"][st["rows"].index(long_file)])
    st = wait_for("the long path in the status bar", lambda: (lambda s: s if s and s["status"] == long_file else None)(state()))
    if "这里也有 Sunzi" not in st["preview"] or st["rows"][st["current"]] != long_file:
        fail("preview or highlight not on the clicked row", st)
    time.sleep(0.5)
    width, height = geometry(wid)
    print("window %dx%d with a %d-character path in the status bar; screen %d wide (at start %d)"
          % (width, height, len(long_file), screen_w, width0))
    if width > screen_w or width != width0:
        fail("the window is %d wide (screen %d, at start %d)" % (width, screen_w, width0), st)
    if shot:
        os.makedirs(os.path.dirname(shot), exist_ok=True)
        subprocess.run(["import", "-window", wid, shot], env=env, check=True, timeout=60)
        print("screenshot:", shot)

    # Sort by size with a click on its header: the highlight stays on the previewed file.
    click(st["headerPoints"][2])
    st = wait_for("rows sorted by size", lambda: (lambda s: s if s and s["rows"] == by_size else None)(state()))
    if st["rows"][st["current"]] != long_file or st["status"] != long_file:
        fail("after the sort the highlight and the preview disagree", st)
    # Another row: its file in the preview, its first hit counted.
    other = by_size[-1]
    click(st["rowPoints"][st["rows"].index(other)])
    st = wait_for("the other row in the preview", lambda: (lambda s: s if s and s["status"] == other else None)(state()))
    if not st["preview"].startswith("孙子兵法") or not st["hitLabel"].startswith("1/"):
        fail("preview of %s" % other, st)

    # F3 and Shift+F3: next and previous hit.
    hits = int(st["hitLabel"].split("/")[1])
    x("xdotool", "key", "F3")
    wait_for("F3 to the second hit", lambda: (state() or {}).get("hitLabel") == "2/%d" % hits)
    x("xdotool", "key", "shift+F3")
    wait_for("Shift+F3 back to the first hit", lambda: (state() or {}).get("hitLabel") == "1/%d" % hits)

    def other_windows():
        return [w for w in x("xdotool", "search", "--onlyvisible", "--pid", str(prog.pid)).split() if w != wid]

    # Delete on the row asks first; Esc answers no and the file stays. Ctrl+S opens the save dialog.
    click(st["rowPoints"][st["rows"].index(other)])
    for keys, what in (("Delete", "the delete question"), ("ctrl+s", "the save dialog")):
        x("xdotool", "key", keys)
        wait_for(what, other_windows)
        x("xdotool", "key", "Escape")
        wait_for(what + " to close", lambda: not other_windows())
    if not os.path.exists(other) or len(state()["rows"]) != len(expected):
        fail("Delete answered with Esc removed the file or its row", state())
    print("F3, Shift+F3, Delete (asked, cancelled) and Ctrl+S (dialog, cancelled)")

    # Ctrl+F in the preview opens the find dialog.
    click(st["previewPoint"])
    x("xdotool", "key", "ctrl+f")
    wait_for("the find dialog", lambda: (state() or {}).get("findDialog"))
    dialog = wait_for("the find dialog's window", lambda: [w for w in x("xdotool", "search", "--onlyvisible", "--pid", str(prog.pid)).split() if w != wid])
    title = x("xdotool", "getwindowname", dialog[0]).strip()
    if title != "查找":
        fail("the window over the main one is %r, not the find dialog" % title)
    # Typed into it, Enter finds the text past line 100 of the preview; 统计 counts all three.
    wait_for("the keyboard in the find dialog", lambda: (state() or {}).get("findDialogActive"))
    x("xdotool", "type", "--delay", "100", "bingzhe")
    x("xdotool", "key", "Return")
    st = wait_for("the find past line 100", lambda: (lambda s: s if s and s.get("findResult") == "找到了" else None)(state()))
    if st["previewCaretLine"] < 100:
        fail("found on line %d, not past line 100" % st["previewCaretLine"], st)
    click(st["findCountPoint"])
    st = wait_for("the count of the whole text", lambda: (lambda s: s if s and s.get("findResult", "").startswith("统计") else None)(state()))
    if st["findResult"] != "统计：3":
        fail("the find dialog counted %r" % st["findResult"], st)
    print("find dialog: found on line %d, %s" % (st["previewCaretLine"] + 1, st["findResult"]))
    x("xdotool", "key", "Escape")
    wait_for("the find dialog to close", lambda: not (state() or {}).get("findDialog", True))

    # Alt+F4 closes the window through the window manager; the settings are written.
    x("xdotool", "windowactivate", "--sync", wid)
    x("xdotool", "key", "alt+F4")
    try:
        rc = prog.wait(60)
    except subprocess.TimeoutExpired:
        fail("the window did not close on Alt+F4")
    if rc != 0:
        fail("trawlet exited with %d" % rc)
    with open(ini, encoding="utf-8") as f:
        written = f.read()
    for want in ("find0=" + TYPED + "\n", "find1=" + HISTORY[0] + "\n", "findtext=" + TYPED + "\n", "[WINDOW]\ngeometry="):
        if want not in written:
            fail("settings file lacks %r:\n%s" % (want, written))
    print("settings written at close")
    return 0


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    sys.exit(main())
