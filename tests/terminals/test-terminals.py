#!/usr/bin/env python3
"""The whole program in eleven real terminals, typed into as a person would,
and in xterm in two more character sets (an ISO-8859-1 locale; code page 437
behind luit).

Each terminal runs on an X server of its own (Xvfb, no window manager) with
the program in a fresh directory, wrapped in a shell that keeps the
terminal's settings (stty -g) before and after it and its exit status.
xdotool types the title key and the 27 fields, with the grey editing keys,
the keypad's cursor and editing keys with NumLock off, its digits and
operators with NumLock on and keypad Enter to accept fields; in kitty also an
Esc followed 10 ms later by a letter. The run passes when korvid.app is byte
for byte the expected file, the status is 0, the settings are unchanged, the
modes set before the run are as the terminal reported them before (where it
reports them) and none of the program's answers is left for the shell, in
every terminal.

The palette, seen rather than assumed: the 16 entries (OSC 4) answer the
same after the run as before, and so they do after two shorter runs, one
stopped (SIGTSTP, continued with fg by a shell with job control, the
palette asked for while it is stopped and the title the same after the
continue) and then ended by the break key, one ended by SIGTERM in the
middle of a fade. Screenshots of the settled title must show the VGA's
colours exactly, and those taken during its fade out one step of the fade
on every cell drawn before it (each component that many 6-bit steps
darker), where the terminal is driven in 24-bit colour or its palette. The
whole form's run is traced (strace) for its bytes: where the fades are to
go by the palette (PALETTE_FADES) they do, each frame within 400 bytes;
elsewhere they repaint the cells.

The colours without COLORTERM (and XTERM_VERSION), as behind a stock sshd:
a fourth run, traced, shows the settled title and ends by the break key;
it must draw in 24-bit colour exactly where the terminal answered that it
keeps a 24-bit colour as set (DIRECT_BY_ANSWER).

With --network (the link tools' linksim-network), xterm and konsole also
run the whole form over a real slow link: their own ssh client, in a
network namespace joined to the server's by a shaped VDE wire (64 kbit/s,
150 ms each way), to Debian's sshd as installed, which runs the program.
The terminal itself answers the program's questions from across the link;
korvid.app, the status, the settings and the modes are checked as in the
first run, none of the answers may be left for the shell after ssh ends,
and the settled title must be, to the pixel, the fourth run's (without
COLORTERM, which the stock sshd does not pass either).

With --probe-colours, colour_probe.py runs in each terminal instead of the
program: what the terminal answers to the questions about 24-bit colour
and whether it draws 24-bit colours exactly (the table in the README).

A terminal that is not installed or cannot start here is skipped with its
reason; with --require-all that fails the run.

Usage: test-terminals.py BINARY [--form-facts PATH] [--only NAME,...] [--keep DIR] [--screenshots]
                         [--require-all] [--probe-colours] [--network TOOL]
"""

import argparse
import concurrent.futures
import os
import re
import select
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time
import tty

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import colour_probe  # noqa: E402
import fade_colours  # noqa: E402

# --- The terminals --------------------------------------------------------------

# Each one's command line for running `wrapper` at 80x25; {wrapper} and
# {conf} are filled in. `needs` are the programs it takes.
TERMINALS = {
    "xterm": {"needs": ["xterm"],
              "argv": ["xterm", "-geometry", "80x25", "-e", "{wrapper}"]},
    "urxvt": {"needs": ["urxvt"],
              "argv": ["urxvt", "-geometry", "80x25", "-e", "{wrapper}"]},
    "sakura": {"needs": ["sakura"],
               "argv": ["sakura", "-c", "80", "-r", "25", "-e", "{wrapper}"]},
    "alacritty": {"needs": ["alacritty"],
                  "argv": ["alacritty", "-o", "window.dimensions.columns=80",
                           "-o", "window.dimensions.lines=25", "-e", "{wrapper}"]},
    "kitty": {"needs": ["kitty"],
              "argv": ["kitty", "-o", "initial_window_width=80c",
                       "-o", "initial_window_height=25c",
                       "-o", "remember_window_size=no", "{wrapper}"]},
    "st": {"needs": ["stterm"],
           "argv": ["stterm", "-g", "80x25", "-e", "{wrapper}"]},
    "mlterm": {"needs": ["mlterm"],
               "argv": ["mlterm", "-g", "80x25", "-e", "{wrapper}"]},
    "konsole": {"needs": ["konsole"],
                "argv": ["konsole", "--nofork", "-p", "TerminalColumns=80",
                         "-p", "TerminalRows=25", "-e", "{wrapper}"]},
    # tmux and screen with one line of configuration each: no status line
    # (the pane keeps 25 rows), no start-up message.
    "tmux-in-xterm": {"needs": ["xterm", "tmux"],
                      "conf": "set -g status off\n",
                      "argv": ["xterm", "-geometry", "80x25", "-e", "tmux", "-L",
                               "korvid-terminals", "-f", "{conf}", "new-session",
                               "{wrapper}"]},
    "screen-in-xterm": {"needs": ["xterm", "screen"],
                        "conf": "startup_message off\n",
                        "argv": ["xterm", "-geometry", "80x25", "-e", "screen", "-c",
                                 "{conf}", "{wrapper}"]},
    # xterm.js in headless Chromium, a relay in node between it and a
    # pseudo-terminal (node-pty); typed into and photographed through the
    # page ("page": the relay takes the keys and screenshots as commands).
    "xterm.js": {"needs": ["chromium", "node"], "page": True,
                 "needs_files": [os.path.join(HERE, "xtermjs", "node_modules", "node-pty")],
                 "argv": ["node", os.path.join(HERE, "xtermjs", "terminal.js"), "/bin/sh",
                          "{wrapper}"]},
    # xterm as LANG=en_US.ISO-8859-1 has it, not UTF-8, with the fixed font in
    # ISO 8859-1: the program draws in that set (the lines through the DEC
    # special graphics set) and reads it.
    "xterm-latin1": {"needs": ["xterm", "localedef"],
                     "env": {"LANG": "en_US.ISO-8859-1", "LC_ALL": "en_US.ISO-8859-1",
                             "LOCPATH": "{locales}"},
                     "argv": ["xterm", "+u8", "-fn",
                              "-misc-fixed-medium-r-normal--15-140-75-75-c-90-iso8859-1",
                              "-geometry", "80x25", "-e", "{wrapper}"]},
    # xterm in UTF-8 behind luit, which turns code page 437 into UTF-8 and
    # back: the program told --cp437, as for a BBS terminal.
    "xterm-luit-cp437": {"needs": ["xterm", "luit"],
                         "program_args": ["--cp437"],
                         "argv": ["xterm", "-geometry", "80x25", "-e", "luit", "-encoding",
                                  "CP437", "--", "{wrapper}"]},
}

# Terminals in a set of one byte a character: an e acute is typed into one
# field (code page 437's 0x82 in korvid.app).
EIGHT_BIT_TERMINALS = {"xterm-latin1", "xterm-luit-cp437"}

# Where the program's fades go by the terminal's own palette (OSC 4): the
# terminal answers for it and keeps a set. Elsewhere they repaint the cells.
PALETTE_FADES = {"xterm", "urxvt", "sakura", "alacritty", "kitty", "st", "mlterm", "xterm.js",
                 "xterm-latin1", "xterm-luit-cp437"}
# Where the terminal answers that it keeps a 24-bit colour as set (DECRQSS
# reads back a foreground set in 24-bit): there, with COLORTERM (and
# XTERM_VERSION) unset, as behind a stock sshd, the program draws in 24-bit
# colour all the same; elsewhere it keeps to TERM.
DIRECT_BY_ANSWER = {"xterm", "kitty", "xterm-latin1", "xterm-luit-cp437"}
# Where the program's colours reach the screen exactly (24-bit or the
# palette); tmux and screen are driven in the 256-colour set.
EXACT_COLOURS = set(TERMINALS) - {"tmux-in-xterm", "screen-in-xterm"}
# The goal for a fade's frame where the fades go by the palette.
PALETTE_FRAME_GOAL = 400

# The terminals that also run the form over a real slow link (--network):
# one that fades by its palette, one that repaints the cells. There the
# settled title must be the run's without COLORTERM, which the stock sshd
# does not pass either.
REMOTE_TERMINALS = ["xterm", "konsole"]
# The link: bits a second of Ethernet frames, and the delay each way (ms).
REMOTE_LINK = ("64000", "150")
# From the program's start: the ssh login is behind it, and the title's fade
# in, at that rate, about a second later than here.
REMOTE_TITLE_WAIT = 4.5
# How long the server's terminal is listened on after the program, for
# answers to its questions coming late: several round trips.
REMOTE_SHELL_LISTEN_MS = 3000
# linksim-network, from the command line.
NETWORK_TOOL = None

# alacritty sends keypad Enter as Ctrl+J, which is a key of its own: Return
# stands in for it there.
KEYPAD_ENTER_IS_CTRL_J = {"alacritty"}
# Where the terminal offers an unambiguous Esc, an Esc followed 10 ms later by
# a letter is typed too.
QUICK_ESC_TERMINALS = {"kitty"}

# --- What is typed -----------------------------------------------------------------

# Steps: ("type", text), ("key", keysym, ...), ("numlock", on), ("esc",) for
# an Esc with time after it for tmux's and screen's escape timers and the
# program's own, ("quickesc", letter) for Esc and 10 ms later the letter.
# NumLock is off unless a step turns it on; with it on, xdotool's
# KP_Home..KP_Prior type the keypad's 7..9 (the same keys).
KEYPAD_DIGITS = ["KP_Insert", "KP_End", "KP_Down", "KP_Next", "KP_Left", "KP_Begin",
                 "KP_Right", "KP_Home", "KP_Up", "KP_Prior"]


def accept(terminal):
    return ("key", "Return" if terminal in KEYPAD_ENTER_IS_CTRL_J else "KP_Enter")


def fields(terminal):
    """The 27 fields: (steps, answer) each."""
    enter = ("key", "Return")
    kp_enter = accept(terminal)
    esc = ("esc",)
    f = [
        # Grey Backspace.
        ([("type", "Quillfeathre"), ("key", "BackSpace", "BackSpace"), ("type", "er"), enter],
         "Quillfeather"),
        # Keypad Left, Delete on the last letter (it becomes a placeholder),
        # End beyond it; keypad Enter.
        ([("type", "quilx"), ("key", "KP_Left", "KP_Delete", "KP_End"), ("type", "l"), kp_enter],
         "quill"),
        # Keypad Home and Insert.
        ([("type", "uill@example.org"), ("key", "KP_Home", "KP_Insert"), ("type", "q"), kp_enter],
         "quill@example.org"),
        # Grey Home, Insert twice.
        ([("type", "Lantern"), ("key", "Home", "Insert", "Insert"), ("type", "nO"), enter],
         "nOLantern"),
        # NumLock on: the keypad's digits, point and operators; keypad Enter
        # with NumLock on.
        ([("type", "Drift"), ("numlock", True), ("key", *KEYPAD_DIGITS),
          ("key", "KP_Delete", "KP_Add", "KP_Subtract", "KP_Multiply", "KP_Divide"), kp_enter,
          ("numlock", False)],
         "Drift0123456789.+-*/"),
        # Keypad Right at the end of the text, Left twice.
        ([("type", "20"), ("key", "KP_Right", "KP_Left", "KP_Left"), ("type", "3"),
          ("key", "KP_End"), ("type", "5"), kp_enter],
         "235"),
        # The field's limit drops the fourth key (with a beep).
        ([("type", "1000"), enter], "100"),
        ([("type", "Yes"), enter], "Yes"),
        ([("type", "No"), enter], "No"),
        ([("type", "yes"), ("key", "KP_Home"), ("type", "Y"), kp_enter], "Yes"),
        ([("type", "No"), enter], "No"),
        ([("type", "Yes"), enter], "Yes"),
        ([("type", "Yes"), enter], "Yes"),
        # Esc leaves the field with its initial (empty) text.
        ([("type", "Nox"), esc], ""),
        ([("type", "No"), enter], "No"),
        ([("type", "No"), enter], "No"),
        ([("type", "Yes"), enter], "Yes"),
        ([("type", "xNo"), ("key", "Home", "Delete"), enter], "No"),
        ([("type", "No"), enter], "No"),
        ([("type", "Yes"), enter], "Yes"),
        ([("type", "Ash/Drift"), enter], "Ash/Drift"),
        ([("type", "Birch/Lantern"), enter], "Birch/Lantern"),
        ([("type", "never mind"), esc], ""),
        # End steps over the placeholder after the text, which Enter leaves out.
        ([("type", "Four years of clean sends"), ("key", "End"), ("type", "and no nukes."), enter],
         "Four years of clean sendsand no nukes."),
        ([("type", "Fast lines."), enter], "Fast lines."),
        ([enter], ""),
        ([("type", "Thanks."), enter], "Thanks."),
    ]
    if terminal in EIGHT_BIT_TERMINALS:
        f[20] = ([("type", "Ash/Dr\u00e9ft"), enter], "Ash/Dr\x82ft")
    if terminal in QUICK_ESC_TERMINALS:
        # Esc, and 10 ms later the first letter of the next field.
        f[17] = ([("type", "xNo"), ("quickesc", "N")], "")
        f[18] = ([("type", "o"), enter], "No")
    return f


# The modes the program changes, set before the run to other than their
# defaults: the Alt mode (1036), bracketed paste (2004), the cursor hidden
# (25), autowrap off (7), left and right margins on (69), the keypad in
# application mode (ESC =, DECRQM's 66), a steady bar cursor (DECSCUSR 6)
# and insert mode (ANSI mode 4); last, a scroll region, which the program
# cannot ask about and gives back as the whole screen.
SET_MODES = ("\\033[?1036h\\033[?2004h\\033[?25l\\033[?7l\\033[?69h\\033=\\033[6 q"
             "\\033[4h\\033[3;20r")
# DECRQM for each (CSI ? Pm ; Ps $ y, and CSI Pm ; Ps $ y for an ANSI mode:
# Ps 1 set, 2 reset, 0 unknown) and DECRQSS for the cursor style
# (DCS 1 $ r Ps SP q ST): the answers' bytes as they come, until a second
# passes without one.
MODE_NUMBERS = ["1036", "2004", "25", "7", "69", "66"]
ANSI_MODE_NUMBERS = ["4"]
MODES_QUESTION = (
    "modes() {\n"
    "  stty raw -echo min 0 time 10\n"
    "  printf '%s\\033P$q q\\033\\\\' > /dev/tty\n"
    "  dd bs=1 count=256 < /dev/tty 2>/dev/null\n"
    "  stty sane\n"
    "}\n") % ("".join("\\033[?%s$p" % number for number in MODE_NUMBERS)
              + "".join("\\033[%s$p" % number for number in ANSI_MODE_NUMBERS))


# The 16 palette entries (OSC 4 ; n ; ?, ended by BEL, which every terminal
# here answers in kind), read as MODES_QUESTION reads its answers.
PALETTE_QUESTION = (
    "palette() {\n"
    "  stty raw -echo min 0 time 10\n"
    "  printf '%s' > /dev/tty\n"
    "  dd bs=1 count=2048 < /dev/tty 2>/dev/null\n"
    "  stty sane\n"
    "}\n") % "".join("\\033]4;%d;?\\007" % entry for entry in range(16))
PALETTE_ANSWER = rb"\x1b\]4;(\d+);rgb:([0-9a-fA-F/]+)(?:\x07|\x1b\\)"


def reported_palette(answers):
    """{entry: "rrrr/gggg/bbbb"} as the terminal answered."""
    return {int(entry): colour.decode().lower()
            for entry, colour in re.findall(PALETTE_ANSWER, answers)}


def palette_problems(before, after, when):
    if after == before:
        return []
    changed = sorted(set(before) | set(after))
    return ["palette not as found %s: %s" % (when, ", ".join(
        "%d %s -> %s" % (entry, before.get(entry, "none"), after.get(entry, "none"))
        for entry in changed if before.get(entry) != after.get(entry))[:300])]


def unasked_bytes(answers):
    """What came besides the answers to the harness's questions: after the
    run, anything the program's questions left for the shell."""
    return re.sub(rb"\x1b\[\??\d+;\d+\$y|\x1bP[01]\$r[^\x1b]*\x1b\\", b"", answers)


def reported_modes(answers):
    """{name: setting} of what the terminal answered: "1036": "1", ...,
    "ansi 4": "2", "cursor style": "6"."""
    modes = {("" if private else "ansi ") + number.decode(): setting.decode()
             for private, number, setting
             in re.findall(rb"\x1b\[(\??)(\d+);(\d+)\$y", answers)}
    style = re.search(rb"\x1bP1\$r(\d+) q", answers)
    if style:
        modes["cursor style"] = style.group(1).decode()
    return modes


# The end-to-end tests' tool that knows the application file's layout
# (tests/e2e/FormFacts.cpp): its path, from the command line.
FORM_FACTS = None


def expected_file(answers):
    """korvid.app as the program writes it for these answers."""
    # Code page 437 bytes, written here as the characters of the same number.
    return subprocess.run([FORM_FACTS, "file", *(a.encode("latin-1") for a in answers)],
                          capture_output=True, check=True).stdout


def answer_lines():
    """The line of korvid.app that holds each field's answer (0-based)."""
    markers = ["<%d>" % i for i in range(27)]
    lines = expected_file(markers).split(b"\r\n")
    return [next(number for number, line in enumerate(lines) if marker.encode() in line)
            for marker in markers]


# --- One terminal -----------------------------------------------------------------


class Skip(Exception):
    pass


class Failure(Exception):
    pass


def icanon_off(device):
    """The program has taken the terminal `device` once ICANON is off."""
    result = subprocess.run(["stty", "-F", device, "-a"], capture_output=True, text=True)
    return result.returncode == 0 and "-icanon" in result.stdout.split()


def start_xvfb(log):
    """An X server on a display number of its own choosing."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
         "-noreset"],
        pass_fds=[write_end], stdout=log, stderr=log, start_new_session=True)
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        chunk = os.read(read_end, 16)
        if not chunk:
            break
        number += chunk
        if number.endswith(b"\n"):
            break
    os.close(read_end)
    if not number.strip():
        server.kill()
        raise Skip("Xvfb did not start")
    return server, ":" + number.decode().strip()


class Run:
    """One run of the program in a terminal: the whole form ("form"), or a
    way out before its end: "stop", a stop and a continue at the title and
    then the break key; "sigterm", SIGTERM in the middle of a fade."""

    def __init__(self, name, binary, workdir, locales, way="form"):
        self.name = name
        self.way = way
        self.binary = binary
        self.locales = locales
        self.dir = os.path.join(workdir, name if way == "form" else name + "-" + way)
        os.makedirs(self.dir)
        self.log = open(os.path.join(self.dir, "log"), "w")
        self.env = dict(os.environ)
        for variable in ("TMUX", "STY", "TERM_PROGRAM", "COLORTERM", "XTERM_VERSION"):
            self.env.pop(variable, None)
        self.env.update({"LANG": "C.UTF-8", "LC_ALL": "C.UTF-8", "LIBGL_ALWAYS_SOFTWARE": "1"})
        # xdotool reads the text it types in UTF-8, whatever the terminal's
        # locale.
        self.tool_env = dict(self.env)
        for variable, value in TERMINALS[name].get("env", {}).items():
            self.env[variable] = value.format(locales=locales or "")
        self.server = None
        self.terminal = None
        self.network = None
        self.reported = {}
        self.palette = {}
        self.figures = None
        self.problems = []

    def path(self, name):
        return os.path.join(self.dir, name)

    def note(self, text):
        self.log.write("%.3f %s\n" % (time.monotonic(), text))
        self.log.flush()

    def page(self):
        return TERMINALS[self.name].get("page", False)

    def command(self, line):
        """A command to a page's relay, and its answer."""
        self.terminal.stdin.write((line + "\n").encode())
        self.terminal.stdin.flush()
        answer = self.terminal.stdout.readline().decode().strip()
        if answer != "ok":
            raise Failure("the page did not take %r: %s" % (line, answer or "no answer"))

    def xdotool(self, *arguments):
        if not self.page():
            subprocess.run(["xdotool", *arguments], env=self.tool_env, check=True,
                           stdout=self.log, stderr=self.log)
            return
        # The same keys through the page: key [--delay N] KEY..., type
        # --delay N TEXT; the pointer has no part there.
        words = [word for word in arguments if word != "--delay"]
        if words[0] == "key":
            self.command("key " + " ".join(word for word in words[1:] if not word.isdigit()))
        elif words[0] == "type":
            self.command("type %s %s" % (words[1], words[2]))

    def wait_for(self, what, ready, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if ready():
                return
            if self.terminal is not None and self.terminal.poll() is not None and not ready():
                raise Failure("the terminal ended before " + what)
            time.sleep(0.05)
        raise Failure("timed out waiting for " + what)

    def write_wrapper(self):
        # The program's terminal, its settings before and after, its status;
        # and its modes, set before the run, as the terminal says they are
        # before and after (asked before the harness can see the terminal
        # raw and start typing).
        # The whole form's run is traced for the bytes it writes.
        wrapper = self.path("run.sh")
        program = "'%s'" % self.binary + "".join(
            " '%s'" % a for a in TERMINALS[self.name].get("program_args", []))
        shell = "/bin/sh"
        if self.way == "probe":
            program = "python3 '%s' answers" % os.path.join(HERE, "colour_probe.py")
        elif self.way in ("form", "no-colorterm") and shutil.which("strace"):
            program = "strace -qq -o trace -e trace=openat,write -xx -s 300000 " + program
        if self.way == "no-colorterm":
            program = "env -u COLORTERM -u XTERM_VERSION " + program
        elif self.way == "remote":
            program = self.remote_command(program)
        elif self.way == "stop":
            # As a shell with job control runs it, in a process group of its
            # own (in the wrapper's, which nothing outside continues, a stop
            # does nothing): stopped, it is continued with fg once the
            # harness has looked.
            shell = "/bin/bash"
            program = ("set -m\n" + program + "\n"
                       "code=$?\n"
                       "while [ $code = 148 ]; do\n"
                       "  touch stopped\n"
                       "  while [ ! -e continue ]; do sleep 0.05; done\n"
                       "  rm -f continue stopped\n"
                       "  fg >/dev/null; code=$?\n"
                       "done\n"
                       "(exit $code)")
        with open(wrapper, "w") as out:
            out.write(("#!" + shell + "\n"
                       "cd '%s' || exit 1\n"
                       + MODES_QUESTION + PALETTE_QUESTION +
                      "printf '" + SET_MODES + "'\n"
                      "modes > modes-before\n"
                      "palette > palette-before\n"
                      "tty > tty.tmp && mv tty.tmp tty\n"
                      "stty -g > before\n"
                      "%s\n"
                      "echo $? > status.tmp\n"
                      "stty -g > after\n"
                      "modes > modes-after\n"
                      "palette > palette-after\n"
                      "mv status.tmp status\n"
                      "sleep 1\n") % (self.dir, program))
        os.chmod(wrapper, 0o755)
        return wrapper

    def remote_command(self, program):
        """The terminal's ssh to the shaped network's server, which runs
        `program` in this run's directory (the same files: the namespaces
        share them). As Debian's ssh_config has it, the client sends LANG
        and LC_*."""
        self.network = subprocess.Popen([NETWORK_TOOL, *REMOTE_LINK], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=self.log, text=True,
                                        start_new_session=True)
        line = self.network.stdout.readline().strip()
        if not line or line.startswith("error: "):
            raise Skip("no shaped network: " + (line[len("error: "):] or "linksim-network ended"))
        words = shlex.split(line)
        words[-1:-1] = ["-o", "SendEnv=LANG", "-o", "SendEnv=LC_*"]
        # linksim-after, beside the network's tool, keeps what reaches the
        # server's terminal after the program, as its shell would read it.
        after = os.path.join(os.path.dirname(NETWORK_TOOL), "linksim-after")
        words.append("cd %s && exec %s %s %d %s" % (
            shlex.quote(self.dir), shlex.quote(after), shlex.quote(self.path("after-exit")),
            REMOTE_SHELL_LISTEN_MS, program))
        self.note("over the link: " + " ".join(words))
        return " ".join(shlex.quote(word) for word in words)

    def remote_program_started(self):
        """The program, on the server's side of ssh, has taken its terminal."""
        try:
            pid = self.program_pid()
        except Failure:
            return False
        return icanon_off("/proc/%d/fd/0" % pid)

    def in_raw_mode(self):
        try:
            with open(self.path("tty")) as f:
                device = f.read().strip()
        except FileNotFoundError:
            return False
        return icanon_off(device)

    def start(self):
        entry = TERMINALS[self.name]
        for program in entry["needs"] + ["Xvfb", "xdotool"]:
            if shutil.which(program) is None:
                raise Skip(program + " is not installed")
        if "{locales}" in str(entry.get("env", {})) and not self.locales:
            raise Skip("no ISO-8859-1 locale could be made (localedef, Debian's locales)")
        for needed in entry.get("needs_files", []):
            if not os.path.exists(needed):
                raise Skip(needed + " is not installed")
        self.server, display = start_xvfb(self.log)
        self.env["DISPLAY"] = display
        self.tool_env["DISPLAY"] = display
        self.note("display " + display)
        conf = self.path("conf")
        with open(conf, "w") as out:
            out.write(entry.get("conf", ""))
        wrapper = self.write_wrapper()
        argv = [word.format(wrapper=wrapper, conf=conf) for word in entry["argv"]]
        pipe = subprocess.PIPE if self.page() else None
        self.terminal = subprocess.Popen(argv, cwd=self.dir, env=self.env,
                                         stdout=pipe or self.log, stderr=self.log,
                                         stdin=pipe or subprocess.DEVNULL,
                                         start_new_session=True)
        try:
            self.wait_for("the program to start", self.in_raw_mode, 60)
        except Failure as failure:
            if not os.path.exists(self.path("tty")):
                raise Skip("%s did not start under Xvfb (%s; see %s)"
                           % (self.name, failure, self.path("log")))
            raise
        if self.way == "remote":
            # The client's terminal is raw once ssh runs, before the login.
            self.wait_for("the program to start over the link", self.remote_program_started, 60)
        # Keys go to the window under the pointer (no window manager).
        self.xdotool("mousemove", "200", "150")
        time.sleep(0.3)

    def program_pid(self):
        """The program's process: the binary running in this run's directory."""
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                if (os.readlink("/proc/%s/exe" % entry) == self.binary
                        and os.readlink("/proc/%s/cwd" % entry) == self.dir):
                    return int(entry)
            except OSError:
                continue
        raise Failure("the program's process is not to be found")

    def device(self):
        with open(self.path("tty")) as f:
            return f.read().strip()

    def palette_now(self):
        """The terminal's palette asked for on its device while the program
        is stopped, in raw mode for the while."""
        fd = os.open(self.device(), os.O_RDWR | os.O_NOCTTY)
        saved = termios.tcgetattr(fd)
        try:
            tty.setraw(fd)
            os.write(fd, "".join("\x1b]4;%d;?\x07" % e for e in range(16)).encode())
            answers = b""
            while select.select([fd], [], [], 1.0)[0]:
                answers += os.read(fd, 4096)
        finally:
            termios.tcsetattr(fd, termios.TCSANOW, saved)
            os.close(fd)
        return reported_palette(answers)

    def watch_title_fade(self):
        """The settled title, Return, and screenshots during its fade out:
        where the fades go by the palette, the cells drawn before the fade
        show its middle steps, the hue kept."""
        time.sleep(2.5)  # the title's fade in has ended
        self.screenshot("title.png")
        self.perform(("key", "Return"))
        time.sleep(0.15)
        for shot in range(4):
            self.screenshot("fade-%d.png" % shot)
        if self.name in EXACT_COLOURS:
            _, _, settled = fade_colours.read_pixels(self.path("title.png"))
            fadings = [fade_colours.read_pixels(self.path("fade-%d.png" % shot))[2]
                       for shot in range(4)]
            self.problems += ["title.png: " + problem
                              for problem in fade_colours.settled_problems(settled, fadings)]
            self.problems += fade_colours.intermediate_problems(settled, fadings)

    def stop_and_continue(self):
        """A stop (SIGTSTP) on the settled title: the palette is as found
        while stopped; once continued, the title as it was before the stop,
        in the run's colours again."""
        self.screenshot("title.png")
        os.kill(self.program_pid(), signal.SIGTSTP)
        self.wait_for("the program to stop", lambda: os.path.exists(self.path("stopped")), 10)
        self.problems += palette_problems(self.palette, self.palette_now(), "while stopped")
        open(self.path("continue"), "w").close()
        time.sleep(1.5)
        self.screenshot("after-continue.png")
        if os.path.exists(self.path("title.png")):
            self.problems += ["after the continue: " + problem
                              for problem in fade_colours.same_picture_problems(
                                  fade_colours.read_pixels(self.path("title.png"))[2],
                                  fade_colours.read_pixels(self.path("after-continue.png"))[2])]

    def remote_form(self, local_title):
        """The settled title (as without COLORTERM here), then the form
        typed as in the first run, not waiting for the screens."""
        self.set_numlock(False)
        time.sleep(REMOTE_TITLE_WAIT)
        self.screenshot("title.png")
        if not os.path.exists(local_title):
            self.problems.append("no settled title without COLORTERM to compare with")
        else:
            self.problems += ["the settled title: " + problem
                              for problem in fade_colours.same_picture_problems(
                                  fade_colours.read_pixels(local_title)[2],
                                  fade_colours.read_pixels(self.path("title.png"))[2])]
        self.perform(("key", "Return"))
        for steps, _ in fields(self.name):
            for step in steps:
                self.perform(step)
        problems = self.check()
        self.wait_for("the server's terminal to be listened on",
                      lambda: os.path.exists(self.path("after-exit")), 10)
        with open(self.path("after-exit"), "rb") as report:
            leftover = report.read().split(b"\n", 3)[3]
        if leftover:
            problems.append("left for the server's shell: %r" % leftover[:200])
        return problems

    def set_numlock(self, on):
        if self.page():
            self.command("numlock " + ("on" if on else "off"))
            return
        state = subprocess.run(["xset", "q"], env=self.env, capture_output=True, text=True).stdout
        if ("Num Lock:    on" in state) != on:
            self.xdotool("key", "Num_Lock")
            time.sleep(0.1)

    def perform(self, step):
        kind = step[0]
        self.note("step %r" % (step,))
        if kind == "type":
            self.xdotool("type", "--delay", "30", step[1])
        elif kind == "key":
            self.xdotool("key", "--delay", "40", *step[1:])
        elif kind == "numlock":
            self.set_numlock(step[1])
        elif kind == "esc":
            # Longer than tmux's escape-time (500 ms) and screen's (300 ms).
            self.xdotool("key", "Escape")
            time.sleep(0.7)
        elif kind == "quickesc":
            self.xdotool("key", "--delay", "10", "Escape", step[1])
        time.sleep(0.03)

    def type_everything(self):
        self.set_numlock(False)
        self.palette = reported_palette(open(self.path("palette-before"), "rb").read())
        self.watch_title_fade()
        for steps, _ in fields(self.name):
            for step in steps:
                self.perform(step)

    def screenshot(self, name):
        if self.page() and self.terminal is not None and self.terminal.poll() is None:
            self.command("screenshot " + self.path(name))
            return
        if shutil.which("import") and self.server is not None:
            subprocess.run(["import", "-display", self.env["DISPLAY"], "-window", "root",
                            self.path(name)], stdout=self.log, stderr=self.log, timeout=20)

    def check(self):
        # A key lost or taken for another leaves the form waiting.
        self.wait_for("the program to end (the form is still waiting for a key)",
                      lambda: os.path.exists(self.path("status")), 20)
        problems = []
        status = open(self.path("status")).read().strip()
        if status != "0":
            problems.append("exit status " + status)
        before = open(self.path("before")).read()
        after = open(self.path("after")).read()
        if before != after:
            problems.append("terminal settings changed: %s -> %s" % (before.strip(), after.strip()))
        raw_before = open(self.path("modes-before"), "rb").read()
        raw_after = open(self.path("modes-after"), "rb").read()
        if unasked_bytes(raw_after) != unasked_bytes(raw_before):
            problems.append("left for the shell: %r" % unasked_bytes(raw_after))
        modes_before = reported_modes(raw_before)
        modes_after = reported_modes(raw_after)
        self.note("modes before and after: %r, %r" % (modes_before, modes_after))
        for mode, setting in sorted(modes_before.items()):
            if modes_after.get(mode) != setting:
                problems.append("mode %s not left as found: %s -> %s"
                                % (mode, setting, modes_after.get(mode, "not reported")))
        self.reported = modes_before
        problems += self.palette_and_bytes_problems()
        answers = [answer for _, answer in fields(self.name)]
        expected = expected_file(answers)
        try:
            got = open(self.path("korvid.app"), "rb").read()
        except FileNotFoundError:
            got = None
        if got is None:
            problems.append("no korvid.app")
        elif got != expected:
            problems.append("korvid.app differs:" + answer_differences(got, expected))
        return problems

    def palette_and_bytes_problems(self):
        """The palette as found after the run, and where the fades went by
        it, frames within the goal; elsewhere none that sets it."""
        problems = list(self.problems)
        before = reported_palette(open(self.path("palette-before"), "rb").read())
        after = reported_palette(open(self.path("palette-after"), "rb").read())
        problems += palette_problems(before, after, "after the " + self.way)
        if os.path.exists(self.path("trace")):
            import program_bytes
            self.figures = program_bytes.fade_figures(program_bytes.tty_writes(self.path("trace")))
            self.note("bytes: %r" % self.figures)
            by_palette = self.figures["palette"] > 0
            if by_palette != (self.name in PALETTE_FADES):
                problems.append("fades %s the palette" % ("by" if by_palette else "not by"))
            if self.figures["largest"] > PALETTE_FRAME_GOAL:
                problems.append("a fade frame of %d bytes" % self.figures["largest"])
        return problems

    def end_early(self):
        """A stop and a continue at the title, then the break key; or
        SIGTERM in the middle of the title's fade out. Then the palette as
        found."""
        self.palette = reported_palette(open(self.path("palette-before"), "rb").read())
        time.sleep(2.5)  # the title's fade in has ended
        if self.way == "stop":
            self.stop_and_continue()
            self.xdotool("key", "ctrl+backslash")
        else:
            self.perform(("key", "Return"))
            time.sleep(0.4)
            os.kill(self.program_pid(), signal.SIGTERM)
        self.wait_for("the program to end", lambda: os.path.exists(self.path("status")), 20)
        problems = []
        status = open(self.path("status")).read().strip()
        if status != "255":
            problems.append("exit status %s after the %s" % (status, self.way))
        return problems + self.palette_and_bytes_problems()

    def without_colorterm(self):
        """The settled title with COLORTERM and XTERM_VERSION unset, then
        the break key: the colours as the terminal's answer decides them,
        and the palette as found."""
        time.sleep(2.5)  # the title's fade in has ended
        self.screenshot("title.png")  # as the run over a link must show it
        self.xdotool("key", "ctrl+backslash")
        self.wait_for("the program to end", lambda: os.path.exists(self.path("status")), 20)
        problems = []
        status = open(self.path("status")).read().strip()
        if status != "255":
            problems.append("exit status %s after the break key" % status)
        if not os.path.exists(self.path("trace")):
            return problems + ["no trace of the program's bytes (strace)"]
        import program_bytes
        direct = program_bytes.draws_in_direct_colour(
            program_bytes.tty_writes(self.path("trace")))
        if direct != (self.name in DIRECT_BY_ANSWER):
            problems.append("drawn %s 24-bit colour" % ("in" if direct else "without"))
        return problems + self.palette_and_bytes_problems()

    def stop(self):
        if self.network is not None:
            # Its input ended, it removes its namespaces and what runs there.
            self.network.stdin.close()
            try:
                self.network.wait(20)
            except subprocess.TimeoutExpired:
                self.network.terminate()
                self.network.wait()
        for process in (self.terminal, self.server):
            if process is not None and process.poll() is None:
                try:
                    os.killpg(process.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    os.killpg(process.pid, signal.SIGKILL)
                    process.wait()
        self.log.close()


def answer_differences(got, expected):
    got_lines = got.split(b"\r\n")
    expected_lines = expected.split(b"\r\n")
    notes = []
    for number, line in enumerate(expected_lines):
        other = got_lines[number] if number < len(got_lines) else b"<missing>"
        if other != line:
            field = [f + 1 for f, l in enumerate(answer_lines()) if l == number]
            where = ("field %d" % field[0]) if field else ("line %d" % (number + 1))
            notes.append("\n      %s: got %r, expected %r" % (where, other, line))
    if len(got_lines) != len(expected_lines):
        notes.append("\n      %d lines, expected %d" % (len(got_lines), len(expected_lines)))
    return "".join(notes[:12])


def reported_summary(modes):
    """What the terminal reported of the modes set before the run."""
    if not modes:
        return "(reports no modes)"
    return "reports " + " ".join("%s=%s" % item for item in sorted(modes.items()))


def figures_summary(figures):
    if not figures:
        return ""
    if figures["palette"]:
        return "; fades by the palette, %d B a frame (at most %d), %d KB the run" % (
            figures["median"], figures["largest"], figures["total"] // 1024)
    return "; fades by repainting the cells, %d KB the run" % (figures["total"] // 1024)


def run_way(name, binary, workdir, locales, way, screenshots, local_title=""):
    """The problems of one run, and the run."""
    run = Run(name, binary, workdir, locales, way)
    try:
        run.start()
        if way == "remote":
            problems = run.remote_form(local_title)
        elif way == "form":
            run.type_everything()
            problems = run.check()
            if screenshots:
                run.screenshot("end.png")  # the closing picture as the program left it
        elif way == "no-colorterm":
            problems = run.without_colorterm()
        else:
            problems = run.end_early()
        if problems:
            run.screenshot("failure.png")
        return problems, run
    except (Failure, subprocess.CalledProcessError, OSError):
        try:
            run.screenshot("failure.png")
        except Exception:  # the diagnosis is best effort
            pass
        raise
    finally:
        run.stop()


def make_locales(workdir):
    """A directory with en_US.ISO-8859-1 made by localedef, for LOCPATH; None
    when it cannot be made here."""
    if shutil.which("localedef") is None:
        return None
    locales = os.path.join(workdir, "locales")
    os.makedirs(locales, exist_ok=True)
    made = subprocess.run(["localedef", "-i", "en_US", "-f", "ISO-8859-1",
                           os.path.join(locales, "en_US.ISO-8859-1")],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return locales if made.returncode == 0 else None


def run_terminal(name, binary, workdir, screenshots, locales):
    """("pass" | "fail" | "skip", message, seconds): the whole form, then a
    stop, a continue and the break key, SIGTERM mid-fade, the title with
    COLORTERM unset, and (with --network, in REMOTE_TERMINALS) the whole
    form over a real slow link."""
    started = time.monotonic()
    try:
        problems, form = run_way(name, binary, workdir, locales, "form", screenshots)
        ways = ["stop", "sigterm", "no-colorterm"]
        if NETWORK_TOOL and name in REMOTE_TERMINALS:
            ways.append("remote")
        local_title = ""
        for way in ways:
            more, run = run_way(name, binary, workdir, locales, way, screenshots, local_title)
            problems += ["%s: %s" % (way, problem) for problem in more]
            if way == "no-colorterm":
                local_title = run.path("title.png")
        if problems:
            return "fail", "; ".join(problems), time.monotonic() - started
        return ("pass", reported_summary(form.reported) + figures_summary(form.figures),
                time.monotonic() - started)
    except Skip as skip:
        return "skip", str(skip), time.monotonic() - started
    except (Failure, subprocess.CalledProcessError, OSError) as failure:
        return "fail", str(failure), time.monotonic() - started


def probe_terminal(name, binary, workdir, locales):
    """("pass" | "fail" | "skip", what the terminal answered and drew, seconds):
    colour_probe.py run in the terminal, its painted cells photographed."""
    started = time.monotonic()
    run = Run(name, binary, workdir, locales, "probe")
    try:
        run.start()
        run.wait_for("the probe to paint", lambda: os.path.exists(run.path("drawn")), 60)
        time.sleep(0.5)
        run.screenshot("painted.png")
        open(run.path("done"), "w").close()
        run.wait_for("the probe to end", lambda: os.path.exists(run.path("status")), 20)
        report = colour_probe.report(name, run.path("answers"), run.path("painted.png"))
        return "pass", report, time.monotonic() - started
    except Skip as skip:
        return "skip", str(skip), time.monotonic() - started
    except (Failure, subprocess.CalledProcessError, OSError) as failure:
        return "fail", str(failure), time.monotonic() - started
    finally:
        run.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--form-facts", default="",
                        help="tests/form-facts of the build (beside the binary's by default)")
    parser.add_argument("--only", default="")
    parser.add_argument("--keep", default="")
    parser.add_argument("--require-all", action="store_true",
                        help="a terminal that cannot run here fails the run")
    parser.add_argument("--probe-colours", action="store_true",
                        help="instead of the program, what each terminal answers about 24-bit"
                        " colour and whether it draws it (colour_probe.py)")
    parser.add_argument("--network", default="",
                        help="linksim-network, for the runs over a real slow link")
    parser.add_argument("--screenshots", action="store_true",
                        help="keep each terminal's screen at the end as end.png (with --keep)")
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    global FORM_FACTS, NETWORK_TOOL
    NETWORK_TOOL = os.path.abspath(args.network) if args.network else None
    FORM_FACTS = os.path.abspath(args.form_facts or
                                 os.path.join(os.path.dirname(binary), "tests", "form-facts"))
    names = [n for n in args.only.split(",") if n] or [
        n for n in TERMINALS if not (args.probe_colours and n in EIGHT_BIT_TERMINALS)]
    unknown = [n for n in names if n not in TERMINALS]
    if unknown:
        sys.exit("unknown terminals: " + ", ".join(unknown))
    workdir = args.keep or tempfile.mkdtemp(prefix="korvid-terminals-")
    os.makedirs(workdir, exist_ok=True)
    print("terminals: %s (files in %s)" % (", ".join(names), workdir), flush=True)
    locales = make_locales(workdir)
    with concurrent.futures.ThreadPoolExecutor(max_workers=len(names)) as pool:
        if args.probe_colours:
            futures = {name: pool.submit(probe_terminal, name, binary, workdir, locales)
                       for name in names}
        else:
            futures = {name: pool.submit(run_terminal, name, binary, workdir, args.screenshots,
                                         locales)
                       for name in names}
        results = {name: future.result() for name, future in futures.items()}
    failed = skipped = passed = 0
    for name in names:
        outcome, message, seconds = results[name]
        print("%-16s %-4s %5.1fs %s" % (name, outcome.upper(), seconds, message))
        passed += outcome == "pass"
        failed += outcome == "fail"
        skipped += outcome == "skip"
    print("%d passed, %d failed, %d skipped" % (passed, failed, skipped))
    if failed or (skipped and args.require_all):
        sys.exit(1)
    if not args.keep:
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    main()
