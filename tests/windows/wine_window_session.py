#!/usr/bin/env python3
"""trawlet.exe under Wine on a private X display (Xvfb and openbox), driven with
xdotool as a person drives it: tick the document types, click the search box, type
the text, press Enter; then Alt+F4.

Checks: a window titled "Trawlet2.4" appears; exactly the typed text is searched and
the rows are the files the Linux program finds (read from the window's state file,
TRAWLET_UI_STATE); closing writes trawlet.ini beside the program with the text and
the ticked types.

usage: wine_window_session.py APP_DIR WINE TERM CORPUS EXPECTED_LIST TYPES WORK_DIR
  EXPECTED_LIST: the Linux program's found files, one path below CORPUS a line
  TYPES:         the type boxes to tick, by object name (cb1,cb2,...)
Wine's prefix and locale come from the environment.
"""
import json
import os
import subprocess
import sys
import time

SCREEN = (1280, 900)
TITLE = "^Trawlet2\\.4$"
LAST_STATE = [None]


def fail(msg):
    print("FAILED:", msg)
    if LAST_STATE[0] is not None:
        st = dict(LAST_STATE[0])
        st.pop("preview", None)
        print(json.dumps(st, ensure_ascii=False, indent=1))
    sys.exit(1)


def wait_for(what, pred, timeout=60):
    end = time.monotonic() + timeout
    while True:
        got = pred()
        if got:
            return got
        if time.monotonic() > end:
            fail("gave up waiting for " + what)
        time.sleep(0.2)


def winpath(p):
    return "Z:" + p.replace("/", "\\")


def main():
    app, wine, term, corpus, expected_list, types, work = sys.argv[1:8]
    types = [t for t in types.split(",") if t]
    procs = []
    try:
        return run(app, wine, term, corpus, expected_list, types, work, procs)
    finally:
        for p in reversed(procs):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(10)
                except subprocess.TimeoutExpired:
                    p.kill()


def run(app, wine, term, corpus, expected_list, types, work, procs):
    env = dict(os.environ)
    for k in ("QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"):
        env.pop(k, None)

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

    wm = subprocess.Popen(["openbox"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    procs.append(wm)
    wait_for("the window manager", lambda: "window id #" in x("xprop", "-root", "_NET_SUPPORTING_WM_CHECK"))

    state_file = os.path.join(work, "state.json")
    prog_env = dict(env, TRAWLET_UI_STATE=winpath(state_file))
    log = open(os.path.join(work, "window.log"), "w")
    # The folder on the command line is the search folder, as from Explorer's menu.
    prog = subprocess.Popen([wine, os.path.join(app, "trawlet.exe"), winpath(corpus)], env=prog_env,
                            stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
    procs.append(prog)

    def state():
        try:
            with open(state_file, encoding="utf-8") as f:
                LAST_STATE[0] = json.load(f)
                return LAST_STATE[0]
        except (OSError, ValueError):
            return None

    def click(pt):
        x("xdotool", "mousemove", "--sync", str(pt[0]), str(pt[1]))
        x("xdotool", "click", "1")

    def window():
        if prog.poll() is not None:
            log.flush()
            with open(log.name, encoding="utf-8", errors="replace") as f:
                said = f.read()[-3000:]
            fail("trawlet.exe ended (%s) before its window appeared; %s says:\n%s" % (prog.returncode, log.name, said))
        return x("xdotool", "search", "--onlyvisible", "--name", TITLE).split()

    t0 = time.monotonic()
    wid = wait_for("a window titled Trawlet2.4", window, timeout=300)[0]
    print("ok: the window Trawlet2.4 is up after %.0f s" % (time.monotonic() - t0))
    st = wait_for("the state file", state)
    x("xdotool", "windowactivate", "--sync", wid)

    # Tick the document types (a fresh program has none ticked).
    for name in types:
        box = st["checkBoxes"].get(name)
        if box is None:
            fail("no check box %s in the window" % name)
        if not box["checked"]:
            click(box["point"])
            st = wait_for("%s ticked" % name, lambda: (lambda s: s if s and s["checkBoxes"][name]["checked"] else None)(state()))
    print("ok: ticked %s with the mouse" % ",".join(types))

    # Click the search box, type the text, press Enter.
    click(st["searchBoxPoint"])
    wait_for("the keyboard focus in the search box", lambda: (state() or {}).get("focus") == "findtxtEdit")
    x("xdotool", "type", "--delay", "100", term)
    wait_for("the typed text in the search box", lambda: (state() or {}).get("box") == term)
    x("xdotool", "key", "Return")
    st = wait_for("the search to end with rows",
                  lambda: (lambda s: s if s and not s["running"] and s["rows"] and s["searchText"] == term else None)(state()),
                  timeout=600)
    expected = sorted(winpath(os.path.join(corpus, l.strip())) for l in open(expected_list, encoding="utf-8") if l.strip())
    rows = sorted(st["rows"])
    if rows != expected:
        missing = [e for e in expected if e not in rows]
        extra = [r for r in rows if r not in expected]
        fail("the window found %d files, the Linux program %d; missing %s; more %s" % (len(rows), len(expected), missing, extra))
    print("ok: the search typed into the window found the %d files the Linux program finds" % len(rows))

    # A click on the Word document's row: the preview reads it through quillon.dll
    # and shows its text with the hits counted.
    docs = [i for i, r in enumerate(st["rows"]) if r.lower().endswith(".doc")]
    if docs:
        i = docs[0]
        click(st["rowPoints"][i])
        st = wait_for("the clicked Word document in the preview",
                      lambda: (lambda s: s if s and s.get("current") == i and term in s.get("preview", "")
                               and not s.get("hitLabel", "0/0").endswith("/0") else None)(state()))
        print("ok: the clicked Word document is previewed with its hits (%s)" % st["hitLabel"])
    time.sleep(1)
    x("import", "-window", "root", os.path.join(work, "window-wine.png"))

    # Alt+F4 closes the window the normal way; the settings go beside the program.
    x("xdotool", "windowactivate", "--sync", wid)
    x("xdotool", "key", "alt+F4")
    try:
        prog.wait(60)
    except subprocess.TimeoutExpired:
        fail("trawlet.exe did not end after Alt+F4")
    # An installed copy keeps its settings in %APPDATA%\Trawlet, never beside itself.
    settings_dir = os.environ.get("TRAWLET_EXPECT_SETTINGS_DIR", app)
    ini = os.path.join(settings_dir, "trawlet.ini")
    if not os.path.isfile(ini):
        fail("closing did not write " + ini)
    if settings_dir != app and os.path.exists(os.path.join(app, "trawlet.ini")):
        fail("the installed copy wrote trawlet.ini beside the program")
    text = open(ini, "rb").read()
    for enc in ("utf-8-sig", "utf-16"):
        try:
            text = text.decode(enc)
            break
        except UnicodeDecodeError:
            continue
    lines = [l.strip() for l in text.splitlines()]
    if "findtext=" + term not in lines:
        fail("%s lacks findtext=%s:\n%s" % (ini, term, text))
    section, ticked = None, 0
    for l in lines:
        if l.startswith("["):
            section = l
        elif section == "[DEFAULT_FILETYPE]" and l.endswith("=1"):
            ticked += 1
    if ticked != len(types):
        fail("%s keeps %d ticked types, %d were ticked:\n%s" % (ini, ticked, len(types), text))
    print("ok: closing wrote %s with the search text and the %d types" % (ini, ticked))
    return 0


if __name__ == "__main__":
    sys.exit(main())
