#!/usr/bin/env python3
"""The whole program in ten real terminals, typed into as a person would, and
in xterm in two more character sets (an ISO-8859-1 locale; code page 437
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
every terminal. A terminal that is not installed or cannot start here is
skipped with its reason; with --require-all that fails the run.

Usage: test-terminals.py BINARY [--only NAME,...] [--keep DIR] [--screenshots] [--require-all]
"""

import argparse
import concurrent.futures
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))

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
# (25), the keypad in application mode (ESC =, DECRQM's 66) and a steady bar
# cursor (DECSCUSR 6).
SET_MODES = "\\033[?1036h\\033[?2004h\\033[?25l\\033=\\033[6 q"
# DECRQM for each (CSI ? Pm ; Ps $ y: Ps 1 set, 2 reset, 0 unknown) and
# DECRQSS for the cursor style (DCS 1 $ r Ps SP q ST): the answers' bytes
# as they come, until a second passes without one.
MODE_NUMBERS = ["1036", "2004", "25", "66"]
MODES_QUESTION = (
    "modes() {\n"
    "  stty raw -echo min 0 time 10\n"
    "  printf '%s\\033P$q q\\033\\\\' > /dev/tty\n"
    "  dd bs=1 count=256 < /dev/tty 2>/dev/null\n"
    "  stty sane\n"
    "}\n") % "".join("\\033[?%s$p" % number for number in MODE_NUMBERS)


def unasked_bytes(answers):
    """What came besides the answers to the harness's questions: after the
    run, anything the program's questions left for the shell."""
    return re.sub(rb"\x1b\[\?\d+;\d+\$y|\x1bP[01]\$r[^\x1b]*\x1b\\", b"", answers)


def reported_modes(answers):
    """{name: setting} of what the terminal answered: "1036": "1", ...,
    "cursor style": "6"."""
    modes = {number.decode(): setting.decode()
             for number, setting in re.findall(rb"\x1b\[\?(\d+);(\d+)\$y", answers)}
    style = re.search(rb"\x1bP1\$r(\d+) q", answers)
    if style:
        modes["cursor style"] = style.group(1).decode()
    return modes


def expected_file(answers):
    """korvid.app as the program writes it for these answers."""
    a = answers
    h = a[0]
    lines = [
        "Handle         : " + a[0],
        "IRC Nickname   : " + a[1],
        "Email Address  : " + a[2],
        "Past Affils    : " + a[3],
        "Current Affils : " + a[4],
        "Reference 1    : " + a[20],
        "Reference 2    : " + a[21],
        "Reference 3    : " + a[22],
        "Reason's why we should accept " + h + ":",
        "",
        a[23], a[24], a[25], a[26],
        "", "",
        h + " can move " + a[5] + " Megz per day for the group.",
        h + "'s Shell size is " + a[6] + " Mb's.",
        "Can " + h + " do aski??   " + a[7],
        "Can " + h + " do ansi??   " + a[8],
        "Can " + h + " do vga??    " + a[9],
        "Can " + h + " do Demo's?? " + a[10],
        "Can " + h + " Courier to BBS's??         " + a[11],
        "Can " + h + " Courier to Inet-bbs's??    " + a[12],
        "Can " + h + " Courier to Inet-Inet??     " + a[13],
        "Can " + h + " code in PC-Board PPL??     " + a[14],
        "Can " + h + " code in vBASIC??           " + a[15],
        "Can " + h + " code in C??                " + a[16],
        "Can " + h + " code in C++??              " + a[17],
        "Can " + h + " code in Turbo Pascal??     " + a[18],
        "Can " + h + " code in Assembly??         " + a[19],
    ]
    # Code page 437 bytes, written here as the characters of the same number.
    return "".join(line + "\r\n" for line in lines).encode("latin-1")


# The line of korvid.app that holds each field's answer (0-based).
ANSWER_LINES = [0, 1, 2, 3, 4, 16, 17] + list(range(18, 31)) + [5, 6, 7, 10, 11, 12, 13]

# --- One terminal -----------------------------------------------------------------


class Skip(Exception):
    pass


class Failure(Exception):
    pass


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
    def __init__(self, name, binary, workdir, locales):
        self.name = name
        self.binary = binary
        self.locales = locales
        self.dir = os.path.join(workdir, name)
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
        self.reported = {}

    def path(self, name):
        return os.path.join(self.dir, name)

    def note(self, text):
        self.log.write("%.3f %s\n" % (time.monotonic(), text))
        self.log.flush()

    def xdotool(self, *arguments):
        subprocess.run(["xdotool", *arguments], env=self.tool_env, check=True,
                       stdout=self.log, stderr=self.log)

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
        wrapper = self.path("run.sh")
        with open(wrapper, "w") as out:
            out.write(("#!/bin/sh\n"
                       "cd '%s' || exit 1\n"
                       + MODES_QUESTION +
                      "printf '" + SET_MODES + "'\n"
                      "modes > modes-before\n"
                      "tty > tty.tmp && mv tty.tmp tty\n"
                      "stty -g > before\n"
                      "'%s'%s\n"
                      "echo $? > status.tmp\n"
                      "stty -g > after\n"
                      "modes > modes-after\n"
                      "mv status.tmp status\n"
                      "sleep 1\n")
                      % (self.dir, self.binary,
                         "".join(" '%s'" % a for a in TERMINALS[self.name].get("program_args", []))))
        os.chmod(wrapper, 0o755)
        return wrapper

    def in_raw_mode(self):
        # The program has taken the terminal once ICANON is off.
        try:
            with open(self.path("tty")) as f:
                device = f.read().strip()
        except FileNotFoundError:
            return False
        result = subprocess.run(["stty", "-F", device, "-a"], capture_output=True, text=True)
        return result.returncode == 0 and "-icanon" in result.stdout.split()

    def start(self):
        entry = TERMINALS[self.name]
        for program in entry["needs"] + ["Xvfb", "xdotool"]:
            if shutil.which(program) is None:
                raise Skip(program + " is not installed")
        if "{locales}" in str(entry.get("env", {})) and not self.locales:
            raise Skip("no ISO-8859-1 locale could be made (localedef, Debian's locales)")
        self.server, display = start_xvfb(self.log)
        self.env["DISPLAY"] = display
        self.tool_env["DISPLAY"] = display
        self.note("display " + display)
        conf = self.path("conf")
        with open(conf, "w") as out:
            out.write(entry.get("conf", ""))
        argv = [word.format(wrapper=self.write_wrapper(), conf=conf) for word in entry["argv"]]
        self.terminal = subprocess.Popen(argv, cwd=self.dir, env=self.env, stdout=self.log,
                                         stderr=self.log, stdin=subprocess.DEVNULL,
                                         start_new_session=True)
        try:
            self.wait_for("the program to start", self.in_raw_mode, 60)
        except Failure as failure:
            if not os.path.exists(self.path("tty")):
                raise Skip("%s did not start under Xvfb (%s; see %s)"
                           % (self.name, failure, self.path("log")))
            raise
        # Keys go to the window under the pointer (no window manager).
        self.xdotool("mousemove", "200", "150")
        time.sleep(0.3)

    def set_numlock(self, on):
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
        self.perform(("key", "Return"))  # the title
        for steps, _ in fields(self.name):
            for step in steps:
                self.perform(step)

    def screenshot(self, name):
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

    def stop(self):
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
            field = [f + 1 for f, l in enumerate(ANSWER_LINES) if l == number]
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
    """("pass" | "fail" | "skip", message, seconds)."""
    started = time.monotonic()
    run = Run(name, binary, workdir, locales)
    try:
        run.start()
        run.type_everything()
        problems = run.check()
        if screenshots:
            run.screenshot("end.png")  # the closing picture as the program left it
        if problems:
            run.screenshot("failure.png")
            return "fail", "; ".join(problems), time.monotonic() - started
        return "pass", reported_summary(run.reported), time.monotonic() - started
    except Skip as skip:
        return "skip", str(skip), time.monotonic() - started
    except (Failure, subprocess.CalledProcessError, OSError) as failure:
        try:
            run.screenshot("failure.png")
        except Exception:  # the diagnosis is best effort
            pass
        return "fail", str(failure), time.monotonic() - started
    finally:
        run.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--only", default="")
    parser.add_argument("--keep", default="")
    parser.add_argument("--require-all", action="store_true",
                        help="a terminal that cannot run here fails the run")
    parser.add_argument("--screenshots", action="store_true",
                        help="keep each terminal's screen at the end as end.png (with --keep)")
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    names = [n for n in args.only.split(",") if n] or list(TERMINALS)
    unknown = [n for n in names if n not in TERMINALS]
    if unknown:
        sys.exit("unknown terminals: " + ", ".join(unknown))
    workdir = args.keep or tempfile.mkdtemp(prefix="korvid-terminals-")
    os.makedirs(workdir, exist_ok=True)
    print("terminals: %s (files in %s)" % (", ".join(names), workdir), flush=True)
    locales = make_locales(workdir)
    with concurrent.futures.ThreadPoolExecutor(max_workers=len(names)) as pool:
        futures = {name: pool.submit(run_terminal, name, binary, workdir, args.screenshots, locales)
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
