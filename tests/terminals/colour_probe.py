#!/usr/bin/env python3
"""What a terminal answers about 24-bit colour, run inside it: each question
sent on its own, followed by a status report (CSI 5 n), in raw mode, and
every byte that comes back written down with the time it came; then cells
painted in 24-bit backgrounds for a screenshot to show whether the terminal
draws them as they were asked for.

The answers go to ANSWERS as lines "NAME TIME_MS REPR" (one a read; TIME_MS
from the question's write), the environment's colour variables first. Once
the cells are painted the probe makes DRAWN beside it and waits for DONE (or
60 s), then leaves the terminal as it found it.

Usage: colour_probe.py ANSWERS
"""

import ast
import json
import os
import re
import select
import subprocess
import sys
import termios
import time

ESC = "\x1b"
CSI = ESC + "["
DCS = ESC + "P"
ST = ESC + "\\"
# Every question is followed by the primary device attributes question,
# which every terminal here answers (st has no status report).
ATTRIBUTES = CSI + "c"
ATTRIBUTES_ANSWER = re.compile(rb"\x1b\[\?[0-9;]*c")


def tcap(name):
    """XTGETTCAP for one capability, its name in hex."""
    return DCS + "+q" + name.encode().hex().upper() + ST


def sgr_read_back(parameters):
    """A rendition set, then DECRQSS asks for it; reset after."""
    return CSI + "0m" + CSI + parameters + "m" + DCS + "$qm" + ST + CSI + "0m"


QUESTIONS = [
    ("da1", ""),
    ("status", CSI + "5n"),
    ("da2", CSI + ">c"),
    ("tcap-RGB", tcap("RGB")),
    ("tcap-Tc", tcap("Tc")),
    ("tcap-colors", tcap("colors")),
    ("tcap-setrgbf", tcap("setrgbf")),
    ("sgr-none", sgr_read_back("")),
    ("sgr-256", sgr_read_back("38;5;123")),
    ("sgr-semicolons", sgr_read_back("38;2;1;2;3")),
    ("sgr-colons", sgr_read_back("38:2::1:2:3")),
    ("sgr-colons-short", sgr_read_back("38:2:1:2:3")),
    ("sgr-back-semicolons", sgr_read_back("48;2;1;2;3")),
    # Last: a terminal that does not know it may take it for something else.
    ("xtversion", CSI + ">0q"),
]

# The painted rows: (row, SGR for the background, the colour expected).
PAINTED = [
    (3, "48;2;18;52;86", (18, 52, 86)),
    (6, "48:2::86:18:52", (86, 18, 52)),
    (9, "48:2:52:86:18", (52, 86, 18)),
    (12, "48;5;196", (255, 0, 0)),
]
# Below them, 800 cells each in a colour of its own, none of them one of
# the 256-colour set's: whether the terminal keeps that many at once.
MANY_FIRST_ROW = 15
MANY = [(3 + 6 * (i % 40), 5 + 12 * (i // 40), 77) for i in range(800)]


def ask(fd, question, patience=2.0):
    """[(ms, bytes)] read after the question until the answer to the device
    attributes question after it (or `patience` seconds without it)."""
    os.write(fd, (question + ATTRIBUTES).encode())
    sent = time.monotonic()
    reads = []
    got = b""
    while not ATTRIBUTES_ANSWER.search(got):
        left = sent + patience - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            break
        chunk = os.read(fd, 4096)
        reads.append(((time.monotonic() - sent) * 1000, chunk))
        got += chunk
    return reads


def paint(fd):
    out = CSI + "0m" + CSI + "2J"
    for row, sgr, _ in PAINTED:
        out += "%s%d;1H%s0m %s " % (CSI, row, CSI, sgr)
        for line in range(2):
            out += "%s%d;20H%s%sm%s%s0m" % (CSI, row + line, CSI, sgr, " " * 40, CSI)
    for i, (r, g, b) in enumerate(MANY):
        if i % 80 == 0:
            out += "%s%d;1H" % (CSI, MANY_FIRST_ROW + i // 80)
        out += "%s48;2;%d;%d;%dm " % (CSI, r, g, b)
    out += CSI + "0m" + CSI + "25;1H"
    os.write(fd, out.encode())


def main():
    answers_path = sys.argv[1]
    here = os.path.dirname(os.path.abspath(answers_path))
    fd = os.open("/dev/tty", os.O_RDWR)
    saved = termios.tcgetattr(fd)
    raw = termios.tcgetattr(fd)
    raw[0] &= ~(termios.ICRNL | termios.IXON)
    raw[3] &= ~(termios.ICANON | termios.ECHO | termios.ISIG)
    termios.tcsetattr(fd, termios.TCSANOW, raw)
    with open(answers_path, "w") as answers:
        for variable in ("TERM", "COLORTERM", "TERM_PROGRAM", "VTE_VERSION", "KONSOLE_VERSION",
                         "XTERM_VERSION", "TMUX", "STY"):
            answers.write("env %s %r\n" % (variable, os.environ.get(variable)))
        try:
            for name, question in QUESTIONS:
                reads = ask(fd, question)
                if not reads:
                    answers.write("%s - none\n" % name)
                for ms, chunk in reads:
                    answers.write("%s %.1f %r\n" % (name, ms, chunk))
                answers.flush()
            paint(fd)
            open(os.path.join(here, "drawn"), "w").close()
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline and not os.path.exists(os.path.join(here, "done")):
                time.sleep(0.05)
        finally:
            os.write(fd, (CSI + "0m" + CSI + "2J" + CSI + "H").encode())
            termios.tcsetattr(fd, termios.TCSANOW, saved)


# --- Read by the harness -------------------------------------------------------

# The Debian packages whose versions name each terminal (and, for xterm.js,
# the npm module).
VERSION_PACKAGES = {
    "xterm": ["xterm"], "urxvt": ["rxvt-unicode"], "sakura": ["sakura", "libvte-2.91-0"],
    "alacritty": ["alacritty"], "kitty": ["kitty"], "st": ["stterm"], "mlterm": ["mlterm"],
    "konsole": ["konsole"], "tmux-in-xterm": ["tmux", "xterm"],
    "screen-in-xterm": ["screen", "xterm"], "xterm.js": ["chromium"],
}
XTERMJS_PACKAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "xtermjs",
                               "node_modules", "@xterm", "xterm", "package.json")


def versions(terminal):
    found = []
    for package in VERSION_PACKAGES.get(terminal, []):
        version = subprocess.run(["dpkg-query", "-W", "-f", "${Version}", package],
                                 capture_output=True, text=True).stdout
        found.append("%s %s" % (package, version or "?"))
    if terminal == "xterm.js" and os.path.exists(XTERMJS_PACKAGE):
        found.insert(0, "@xterm/xterm " + json.load(open(XTERMJS_PACKAGE))["version"])
    return ", ".join(found)


def read_answers(path):
    """({variable: value}, {question: the bytes that came before the device
    attributes answer, or None where that did not come}); for "da1" that
    answer itself."""
    env = {}
    got = {}
    for line in open(path):
        name, when, rest = line.rstrip("\n").split(" ", 2)
        if name == "env":
            env[when] = ast.literal_eval(rest)
            continue
        got.setdefault(name, b"")
        if when != "-":
            got[name] += ast.literal_eval(rest)
    answers = {}
    for name, received in got.items():
        found = ATTRIBUTES_ANSWER.search(received)
        answers[name] = (None if found is None else found.group(0) if name == "da1"
                         else received[:found.start()])
    return env, answers


def drawn_colours(png_path):
    """({expected colour: (drawn exactly, the colour drawn nearest it)} for
    the painted rows, how many of MANY are drawn exactly)."""
    import fade_colours
    _, _, pixels = fade_colours.read_pixels(png_path, step=1)
    counts = {}
    for colour in pixels.values():
        counts[colour] = counts.get(colour, 0) + 1
    # A painted row is 40 cells of some 6 x 13 pixels at least.
    common = [colour for colour, count in counts.items() if count >= 1000]
    rows = {}
    for _, _, expected in PAINTED:
        nearest = min(common, key=lambda c: sum((a - b) ** 2 for a, b in zip(c, expected)))
        rows[expected] = (counts.get(expected, 0) >= 1000, nearest)
    many = sum(counts.get(colour, 0) >= 20 for colour in MANY)
    return rows, many


def report(terminal, answers_path, png_path):
    env, got = read_answers(answers_path)
    lines = ["    version: " + versions(terminal),
             "    env: " + " ".join("%s=%s" % item for item in env.items() if item[1])]
    for name, _ in QUESTIONS:
        answer = got.get(name)
        lines.append("    %-20s %s" % (name, "no answer to DA after it" if answer is None
                                           else repr(answer) if answer else "(nothing)"))
    rows, many = drawn_colours(png_path)
    for (_, sgr, expected), (exact, nearest) in zip(PAINTED, rows.values()):
        lines.append("    drawn %-16s %s (#%02x%02x%02x)" % (sgr, "exact" if exact else "NOT exact",
                                                          *nearest))
    lines.append("    drawn exactly: %d of %d cells in colours of their own" % (many, len(MANY)))
    return "\n" + "\n".join(lines)


if __name__ == "__main__":
    main()
