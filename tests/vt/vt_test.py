#!/usr/bin/env python3
"""The program on a real Linux virtual console, in a VM.

Boots the Debian kernel under QEMU with a small busybox initramfs (init.sh
beside this file), once per kind of console, and runs the program on tty1
as its controlling terminal with TERM=linux: a whole run typed key by key,
one broken off in the title's fade, and runs typed ahead where korvid.app
cannot be made, standard output on tty1 and, on the first console, in a file
and on tty2. Keys go in with the monitor's sendkey; what a person would see
comes out with screendump, what they would hear from the PC speaker through
QEMU's wav audio back end, and the rest (termios, palette, korvid.app, the
program's writes, the console's cells from /dev/vcsa) over the serial port.

    vt_test.py --build build --probe build/vt-probe --form-facts build/tests/form-facts
               [--console vgacon,fb32,fb8] [--measure] [--keep DIR]

A console's run stops at its first failed check, which says what was
expected and what was seen (the screendump kept as PNG); the other consoles
still run, and the exit status is non-zero when any failed.
"""

import argparse
import base64
import glob
import gzip
import json
import lzma
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import wave
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

# --- What the program is expected to do --------------------------------------------

# The VGA's 16 text colours as the console shows them, in DOS order.
TEXT_COLOURS = [
    (0, 0, 0), (0, 0, 170), (0, 170, 0), (0, 170, 170),
    (170, 0, 0), (170, 0, 170), (170, 85, 0), (170, 170, 170),
    (85, 85, 85), (85, 85, 255), (85, 255, 85), (85, 255, 255),
    (255, 85, 85), (255, 85, 255), (255, 255, 85), (255, 255, 255),
]
BLANK_GLYPHS = {0, 32, 255}
FULL_BLOCK = 219

# What is typed into each field. The ASCII art field gets one key more
# than it takes: the one beep of the run.
TYPED = ["vtuser", "tty1", "", "", "", "100", "20", "yesy"] + [""] * 19
TYPED[20] = "ref one"
TYPED[26] = "last line"
BEEPS = 1
BEEP_HERTZ = 400
BEEP_MS = 50

# Typed ahead, all keys sent while the form is still to come, in the runs
# where korvid.app cannot be made; no key beyond a field's limit.
AHEAD = ["ahead", "vt", "", "", "", "100"] + [""] * 21
AHEAD[20] = "ref"
AHEAD[26] = "last line"
REPORT = "Runtime error 005 at 0001:0010."
GREEN = 0x02  # the colours the form's answers are drawn in


def stored_answer(typed, limit):
    return typed[: limit - 1]


def shown_field(typed, limit):
    # The editor draws the answer, a blank under its cursor when that
    # stands after the answer in the field, and one more blank.
    stored = stored_answer(typed, limit)
    return stored + ("  " if 0 < len(stored) < limit - 1 else " ")


def answered_form(form, fields, answers):
    """The form with the answers as the editor leaves them, and the cell the
    cursor stands on in the last field."""
    for (column, row, limit), text in zip(fields, answers):
        form = form.with_text(column, row, shown_field(text, limit), GREEN)
    column, row, limit = fields[-1]
    return form, (column + len(stored_answer(answers[-1], limit)), row)


def form_places(facts):
    """The form's fields in order as (column, row, limit)."""
    listing = subprocess.run([facts, "places"], capture_output=True, text=True, check=True)
    return [tuple(int(n) for n in line.split()) for line in listing.stdout.splitlines()]


def expected_application_file(facts, fields):
    answers = [stored_answer(t, f[2]) for t, f in zip(TYPED, fields)]
    return subprocess.run([facts, "file", *answers], capture_output=True, check=True).stdout


# The kinds of console: the kernel's command line, the modules to load, what
# the kernel is to report of its console, and whether a palette change
# repaints the screen there (then a fade frame is the palette alone).
CONSOLES = {
    "vgacon": {
        "append": "nomodeset",
        "modules": ["pcspkr"],
        "vtconsole": "VGA+",
        "bpp": None,
        "palette repaints": True,
    },
    "fb32": {
        "append": "video=640x480 fbcon=font:VGA8x16",
        "modules": ["pcspkr", "bochs"],
        "vtconsole": "frame buffer",
        "bpp": 32,
        "palette repaints": False,
    },
    "fb8": {
        "append": "nomodeset vga=0x301 fbcon=font:VGA8x16",
        "modules": ["pcspkr"],
        "vtconsole": "frame buffer",
        "bpp": 8,
        "palette repaints": True,
    },
}


class CheckFailed(Exception):
    pass


def check(condition, message):
    if not condition:
        raise CheckFailed(message)


def log(message):
    print(f"[{time.strftime('%H:%M:%S')}] {message}", flush=True)


# --- Pictures -----------------------------------------------------------------------

class Shot:
    """One screendump: width x height RGB pixels."""

    def __init__(self, width, height, pixels):
        self.width = width
        self.height = height
        self.pixels = pixels
        # vgacon's text mode draws 9-dot cells; the framebuffers' font is 8.
        self.cell_width = 9 if width == 720 else 8
        self.cell_height = 16

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.pixels[i : i + 3])

    def cell_pixels(self, column, row):
        """The cell's pixels as colours, the 9th dot column left out."""
        x0 = (column - 1) * self.cell_width
        y0 = (row - 1) * self.cell_height
        out = []
        for y in range(y0, y0 + self.cell_height):
            i = (y * self.width + x0) * 3
            line = self.pixels[i : i + 24]
            out.extend(tuple(line[k : k + 3]) for k in range(0, 24, 3))
        return out

    def cell_centre(self, column, row):
        return self.pixel((column - 1) * self.cell_width + 3, (row - 1) * self.cell_height + 8)

    def save_png(self, path):
        rows = b"".join(
            b"\0" + self.pixels[y * self.width * 3 : (y + 1) * self.width * 3]
            for y in range(self.height)
        )

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n")
            f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)))
            f.write(chunk(b"IDAT", zlib.compress(rows, 1)))
            f.write(chunk(b"IEND", b""))


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields = data.split(maxsplit=4)
    if len(fields) < 5 or fields[0] != b"P6":
        raise ValueError("not a PPM")
    width, height, depth = int(fields[1]), int(fields[2]), int(fields[3])
    pixels = fields[4]
    if depth != 255 or len(pixels) < width * height * 3:
        raise ValueError("short PPM")
    return Shot(width, height, pixels[: width * height * 3])


def close_to(a, b, tolerance=16):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


def brightness(colour):
    return sum(colour)


class Picture:
    """A screen image (80 x 25 cells of code and attribute) as it should look."""

    def __init__(self, name, cells):
        self.name = name
        self.cells = cells  # (column, row) -> (code, attribute)
        # Lit cells on black, whose brightest dot shows how far a fade is.
        self.lit = [
            place for place, (code, attribute) in cells.items()
            if code not in BLANK_GLYPHS and attribute & 0x70 == 0 and attribute & 0x0F != 0
        ]
        self.dark = [
            place for place, (code, attribute) in cells.items()
            if code in BLANK_GLYPHS and attribute & 0x70 == 0
        ]

    @staticmethod
    def load(name, path):
        data = open(path, "rb").read()
        check(len(data) >= 4000, f"{path}: not a whole screen")
        cells = {}
        for index in range(2000):
            cells[(index % 80 + 1, index // 80 + 1)] = (data[index * 2], data[index * 2 + 1])
        return Picture(name, cells)

    def with_text(self, column, row, text, attribute):
        cells = dict(self.cells)
        for offset, char in enumerate(text):
            cells[(column + offset, row)] = (ord(char), attribute)
        return Picture(self.name, cells)

    def mismatches(self, shot, skip=()):
        """Cells that do not look as they should, with what they show."""
        wrong = []
        for place, (code, attribute) in self.cells.items():
            if place in skip:
                continue
            fg = TEXT_COLOURS[attribute & 0x0F]
            bg = TEXT_COLOURS[(attribute >> 4) & 0x07]
            pixels = shot.cell_pixels(*place)
            if code in BLANK_GLYPHS:
                good = all(close_to(p, bg) for p in pixels)
            elif code == FULL_BLOCK:
                good = all(close_to(p, fg) for p in pixels)
            else:
                good = all(close_to(p, fg) or close_to(p, bg) for p in pixels) and (
                    fg == bg or any(close_to(p, fg) for p in pixels)
                )
            if not good:
                seen = sorted(set(pixels), key=brightness, reverse=True)[:3]
                wrong.append((place, code, fg, bg, seen))
        return wrong

    def fade_level(self, shot):
        """How bright the lit cells are against their full colours (median),
        and whether everything that should be black is."""
        ratios = []
        for place in self.lit[:: max(1, len(self.lit) // 150)]:
            code, attribute = self.cells[place]
            full = brightness(TEXT_COLOURS[attribute & 0x0F])
            seen = max(brightness(p) for p in shot.cell_pixels(*place))
            ratios.append(seen / full)
        ratios.sort()
        level = ratios[len(ratios) // 2] if ratios else 0.0
        dark = all(max(shot.cell_centre(*place)) < 24 for place in self.dark[::3])
        return level, dark


def read_vcsa(lines):
    """A /dev/vcsa dump (gzip in base64 lines): the cursor's cell and the top
    left 80 x 25 cells as (code, attribute), both from 1."""
    data = gzip.decompress(base64.b64decode("".join(lines)))
    check(len(data) >= 4, "no /dev/vcsa dump")
    rows, columns, x, y = data[:4]
    check(rows >= 25 and columns >= 80 and len(data) == 4 + 2 * rows * columns,
          f"/dev/vcsa gave {len(data)} bytes for {columns} x {rows}")
    cells = {}
    for row in range(1, 26):
        for column in range(1, 81):
            at = 4 + 2 * ((row - 1) * columns + column - 1)
            cells[(column, row)] = (data[at], data[at + 1])
    return (x + 1, y + 1), cells


def describe_cells(picture, cells, limit=6):
    """Where a console's cells differ from `picture`'s, a row's run at a time."""
    wrong = sorted((row, column) for (column, row), cell in cells.items()
                   if cell != picture.cells[(column, row)])
    runs = []
    for row, column in wrong:
        if runs and runs[-1][0] == row and runs[-1][2] == column - 1:
            runs[-1][2] = column
        else:
            runs.append([row, column, column])

    def show(row, first, last, source):
        run = [source[(c, row)] for c in range(first, last + 1)]
        return (repr("".join(chr(code) for code, _ in run)) + " in "
                + " ".join(f"{attribute:02x}" for _, attribute in run))

    parts = [f"row {row} columns {first}-{last} hold {show(row, first, last, cells)}, want "
             f"{show(row, first, last, picture.cells)}" for row, first, last in runs[:limit]]
    more = f" and {len(runs) - limit} more" if len(runs) > limit else ""
    return "; ".join(parts) + more


def describe(wrong, limit=6):
    parts = []
    for (column, row), code, fg, bg, seen in wrong[:limit]:
        parts.append(f"cell {column},{row} (code {code}) wants {fg} on {bg}, shows {seen}")
    more = f" and {len(wrong) - limit} more" if len(wrong) > limit else ""
    return "; ".join(parts) + more


# --- The guest's files ----------------------------------------------------------------

def newc_entry(name, mode, data=b"", ino=0):
    header = "070701" + "".join(
        f"{value:08x}"
        for value in (ino, mode, 0, 0, 1, 0, len(data), 0, 0, 0, 0, len(name) + 1, 0)
    )
    entry = header.encode() + name.encode() + b"\0"
    entry += b"\0" * (-len(entry) % 4)
    entry += data + b"\0" * (-len(data) % 4)
    return entry


class Initramfs:
    def __init__(self):
        self.entries = []
        self.dirs = set()

    def add_dir(self, path):
        parts = path.strip("/").split("/")
        for depth in range(1, len(parts) + 1):
            sub = "/".join(parts[:depth])
            if sub and sub not in self.dirs:
                self.dirs.add(sub)
                self.entries.append(newc_entry(sub, 0o040755, ino=len(self.entries) + 1))

    def add_file(self, path, data, mode=0o100755):
        path = path.strip("/")
        self.add_dir(os.path.dirname(path))
        self.entries.append(newc_entry(path, mode, data, ino=len(self.entries) + 1))

    def add_host_file(self, host_path, guest_path=None):
        with open(host_path, "rb") as f:
            self.add_file(guest_path or host_path, f.read())

    def add_program(self, host_path, guest_path):
        """A program and the shared libraries ldd lists for it."""
        self.add_host_file(host_path, guest_path)
        listing = subprocess.run(["ldd", host_path], capture_output=True, text=True).stdout
        for line in listing.splitlines():
            match = re.search(r"(/\S+) \(0x", line)
            if match and match.group(1) not in self.dirs:
                library = match.group(1)
                real = os.path.realpath(library)
                self.add_host_file(real, library)

    def write(self, path):
        with open(path, "wb") as f:
            for entry in self.entries:
                f.write(entry)
            f.write(newc_entry("TRAILER!!!", 0))


def find_kernel():
    kernels = sorted(glob.glob("/boot/vmlinuz-*"), key=lambda p: [
        int(n) if n.isdigit() else n for n in re.split(r"(\d+)", p)])
    check(kernels, "no kernel in /boot (apt-get install linux-image-amd64)")
    kernel = kernels[-1]
    version = kernel[len("/boot/vmlinuz-"):]
    modules = f"/lib/modules/{version}"
    check(os.path.isdir(modules), f"no {modules} for {kernel}")
    return kernel, modules


def module_files(modules_dir, names):
    """The modules' files, each after those it depends on (modules.dep)."""
    deps = {}
    paths = {}
    with open(os.path.join(modules_dir, "modules.dep")) as f:
        for line in f:
            target, _, needs = line.partition(":")
            deps[target] = needs.split()
            base = os.path.basename(target).split(".ko")[0].replace("-", "_")
            paths[base] = target
    ordered = []

    def visit(target):
        for need in deps.get(target, []):
            visit(need)
        if target not in ordered:
            ordered.append(target)

    for name in names:
        check(name in paths, f"module {name} not in {modules_dir}/modules.dep")
        visit(paths[name])
    return ordered


def module_bytes(path):
    with open(path, "rb") as f:
        data = f.read()
    # busybox insmod takes no compressed module.
    if path.endswith(".xz"):
        return lzma.decompress(data)
    return data


def build_initramfs(path, build_dir, probe, modules_dir, modules, measure):
    image = Initramfs()
    for d in ("proc", "sys", "dev", "run", "tmp"):
        image.add_dir(d)
    image.add_host_file(os.path.join(HERE, "init.sh"), "init")
    busybox = shutil.which("busybox") or "/bin/busybox"
    linked = subprocess.run(["ldd", busybox], capture_output=True, text=True)
    check(linked.returncode != 0, f"{busybox} is not static (apt-get install busybox-static)")
    image.add_host_file(busybox, "bin/busybox")
    image.add_program(os.path.join(build_dir, "korvid-appgen"), "bin/korvid-appgen")
    image.add_host_file(probe, "bin/vt-probe")
    if measure:
        image.add_program(shutil.which("strace"), "bin/strace")
    order = []
    for target in module_files(modules_dir, modules):
        name = os.path.basename(target).split(".ko")[0] + ".ko"
        image.add_file("modules/" + name, module_bytes(os.path.join(modules_dir, target)), 0o100644)
        order.append(name)
    image.add_file("modules/order", ("\n".join(order) + "\n").encode(), 0o100644)
    image.write(path)


# --- The VM --------------------------------------------------------------------------

def key_names(text):
    names = {" ": "spc", "-": "minus", ".": "dot"}
    return [names.get(char, char) for char in text]


class Vm:
    def __init__(self, name, workdir, kernel, initrd, append):
        self.name = name
        self.workdir = workdir
        self.serial_path = os.path.join(workdir, "serial.sock")
        self.qmp_path = os.path.join(workdir, "qmp.sock")
        self.wav_path = os.path.join(workdir, "speaker.wav")
        self.serial_log = open(os.path.join(workdir, "serial.log"), "w")
        self.lines = []
        self.lock = threading.Condition()
        self.shots = 0
        command = [
            "qemu-system-x86_64", "-nodefaults", "-no-user-config",
            "-machine", "pc,pcspk-audiodev=spk",
            # A short audio timer period, so that the recording starts and ends
            # within a millisecond or two of the tone.
            "-audiodev", f"wav,id=spk,path={self.wav_path},timer-period=1000",
            "-m", "256", "-smp", "1", "-vga", "std", "-display", "none",
            "-kernel", kernel, "-initrd", initrd,
            "-append", f"console=ttyS0 quiet loglevel=3 consoleblank=0 rdinit=/init {append}",
            "-chardev", f"socket,id=serial,path={self.serial_path},server=on,wait=off",
            "-serial", "chardev:serial",
            "-qmp", f"unix:{self.qmp_path},server=on,wait=off",
            "-no-reboot",
        ]
        self.qemu = subprocess.Popen(command, stdout=self.serial_log, stderr=subprocess.STDOUT,
                                     stdin=subprocess.DEVNULL)
        self.serial = self._connect(self.serial_path)
        self.qmp = self._connect(self.qmp_path)
        self.qmp_file = self.qmp.makefile("rw")
        self._qmp_reply()  # greeting
        self.command("qmp_capabilities")
        threading.Thread(target=self._read_serial, daemon=True).start()

    def _connect(self, path):
        deadline = time.monotonic() + 30
        while True:
            if self.qemu.poll() is not None:
                raise CheckFailed(f"QEMU ended at start; see {self.serial_log.name}")
            try:
                s = socket.socket(socket.AF_UNIX)
                s.connect(path)
                return s
            except OSError:
                s.close()
                if time.monotonic() > deadline:
                    raise CheckFailed(f"QEMU's socket {path} never came up")
                time.sleep(0.05)

    def _read_serial(self):
        pending = b""
        while True:
            try:
                data = self.serial.recv(4096)
            except OSError:
                data = b""
            if not data:
                with self.lock:
                    self.lines.append(None)
                    self.lock.notify_all()
                return
            pending += data
            *complete, pending = pending.split(b"\n")
            with self.lock:
                for raw in complete:
                    line = raw.decode("latin-1").rstrip("\r")
                    self.serial_log.write(line + "\n")
                    self.lines.append(line)
                self.serial_log.flush()
                self.lock.notify_all()

    def _qmp_reply(self):
        while True:
            line = self.qmp_file.readline()
            if not line:
                raise CheckFailed("QEMU's monitor went away")
            reply = json.loads(line)
            if "event" not in reply:
                return reply

    def command(self, name, **arguments):
        self.qmp_file.write(json.dumps({"execute": name, "arguments": arguments}) + "\n")
        self.qmp_file.flush()
        reply = self._qmp_reply()
        if "error" in reply:
            raise CheckFailed(f"QEMU {name}: {reply['error']}")
        return reply.get("return")

    def monitor(self, line):
        return self.command("human-monitor-command", **{"command-line": line})

    def report(self, key, timeout):
        """The rest of the first "@@vt KEY ..." line, waiting for it."""
        deadline = time.monotonic() + timeout
        prefix = f"@@vt {key}"
        seen = 0
        with self.lock:
            while True:
                for line in self.lines[seen:]:
                    if line is None:
                        raise CheckFailed(f"{self.name}: the VM stopped before reporting {key!r}")
                    if line.startswith("@@vt fail"):
                        raise CheckFailed(f"{self.name}: guest says {line[10:]}")
                    if line == prefix or line.startswith(prefix + " "):
                        return line[len(prefix) + 1:]
                seen = len(self.lines)
                left = deadline - time.monotonic()
                if left <= 0:
                    raise CheckFailed(f"{self.name}: no {key!r} report from the VM in {timeout} s")
                self.lock.wait(left)

    def block(self, begin, end, timeout):
        """The lines between "@@vt BEGIN" and "@@vt END"."""
        self.report(end, timeout)
        with self.lock:
            start = self.lines.index(f"@@vt {begin}")
            stop = self.lines.index(f"@@vt {end}", start)
            return self.lines[start + 1 : stop]

    def go(self):
        self.serial.sendall(b"go\n")

    def skip(self):
        self.serial.sendall(b"skip\n")

    def key(self, name):
        self.monitor(f"sendkey {name} 40")
        time.sleep(0.08)

    def type(self, text):
        for name in key_names(text):
            self.key(name)

    def type_ahead(self, names):
        """Keys one after another, fast: each press held 10 ms, the next key
        sent once QEMU has let go of the last (a 50-key script in about a
        second)."""
        for name in names:
            self.monitor(f"sendkey {name} 10")
            time.sleep(0.022)

    def shot(self):
        path = os.path.join(self.workdir, "shot.ppm")
        for attempt in range(5):
            self.command("screendump", filename=path)
            try:
                return read_ppm(path)
            except (OSError, ValueError):
                time.sleep(0.1)
        raise CheckFailed(f"{self.name}: screendump gave no readable picture")

    def keep(self, shot, what):
        self.shots += 1
        path = os.path.join(self.workdir, f"{self.shots:02d}-{what}.png")
        shot.save_png(path)
        return path

    def finish(self, timeout):
        try:
            self.qemu.wait(timeout)
        except subprocess.TimeoutExpired:
            try:
                self.command("quit")
            except (CheckFailed, OSError):
                pass
            self.qemu.wait(10)

    def kill(self):
        if self.qemu.poll() is None:
            self.qemu.kill()
            self.qemu.wait()


# --- Watching the screen ----------------------------------------------------------------

def watch_fade_in(vm, picture, timeout, skip=(), track=None):
    """Screendumps until `picture` shows whole and in its full colours.

    Returns the fade levels seen on the way: those of `picture`'s lit cells
    while the rest of the screen was black, and, when given, those of
    `track` (another picture's lit cells, e.g. what stood there before)
    while `picture` was still dark.
    """
    deadline = time.monotonic() + timeout
    levels = []
    tracked = []
    last = None
    while time.monotonic() < deadline:
        shot = vm.shot()
        last = shot
        level, dark = picture.fade_level(shot)
        if dark:
            levels.append(round(level, 2))
        if track is not None and level < 0.05:
            tracked.append(round(track.fade_level(shot)[0], 2))
        if level > 0.95 and dark:
            wrong = picture.mismatches(shot, skip)
            if not wrong:
                return levels, tracked, shot
    wrong = picture.mismatches(last, skip)
    path = vm.keep(last, picture.name)
    raise CheckFailed(
        f"{vm.name}: the {picture.name} picture is not shown in {timeout} s "
        f"(lit cells at {picture.fade_level(last)[0]:.2f} of their colour); "
        f"{describe(wrong)}; screen in {path}")


def intermediate(levels):
    return [level for level in levels if 0.1 < level < 0.9]


def summary(levels):
    steps = intermediate(levels)
    return f"{len(steps)} seen, {min(steps):.2f}-{max(steps):.2f}" if steps else "none seen"


# --- Sound ------------------------------------------------------------------------------

def measure_speaker(path):
    """Pitch (from zero crossings) and length of what the speaker played."""
    check(os.path.exists(path), "no speaker recording")
    with open(path, "rb") as f:
        data = f.read()
    # QEMU fills in the header's sizes only when it closes the file.
    with wave.open(path, "rb") as w:
        rate, channels, width = w.getframerate(), w.getnchannels(), w.getsampwidth()
    body = data[44:]
    step = channels * width
    if width == 2:
        samples = [int.from_bytes(body[i : i + 2], "little", signed=True)
                   for i in range(0, len(body) - 1, step)]
    else:
        samples = [body[i] for i in range(0, len(body), step)]
    if not samples:
        return 0.0, 0.0, rate
    middle = (max(samples) + min(samples)) / 2
    crossings = [i for i, (a, b) in enumerate(zip(samples, samples[1:]))
                 if (a - middle) * (b - middle) < 0]
    seconds = len(samples) / rate
    if len(crossings) < 3:
        return 0.0, seconds * 1000, rate
    # Whole half periods between the first crossing and the last.
    span = (crossings[-1] - crossings[0]) / rate
    return (len(crossings) - 1) / 2 / span, seconds * 1000, rate


# --- One console ------------------------------------------------------------------------

def fade_frame_bytes(lines):
    """The sizes of the writes that set the console's palette: the frames
    of the fades, each written once (after a status question while the
    program does not yet know the console answers at once), with their
    times."""
    frames = []
    for line in lines:
        fields = line.split(maxsplit=3)
        if len(fields) == 4 and fields[3].startswith(("\\33]P", "\\33[5n\\33]P")):
            frames.append((float(fields[0]), int(fields[2])))
    return frames


def wait_for_title_fade(vm, intro, run):
    """Screendumps until the title is seen on its way in: the program runs
    and has the terminal."""
    deadline = time.monotonic() + 30
    while True:
        level, dark = intro.fade_level(vm.shot())
        if dark and 0.1 < level < 0.8:
            return
        check(time.monotonic() < deadline, f"{vm.name}: {run}'s title fade never seen")


def check_left_as_found(vm, run, stty_before, palette_before):
    number = run[len("run"):]
    check(vm.report(f"stty-after{number}", 10) == stty_before,
          f"{vm.name}: termios after {run} differs from before")
    check(vm.report(f"palette-after{number}", 10) == palette_before,
          f"{vm.name}: the console's palette after {run} differs from before")


def run_blocked(vm, pictures, fields, run, report_here, left):
    """One run where korvid.app cannot be made, all its keys sent in one go
    during the title's fade in: the key for the title, AHEAD and an Enter
    after each answer.

    With standard output on the terminal (`report_here`) the report stands
    where the editor left the cursor in the last field, in the form's
    colours, and the cursor after it at the start of the next row; with
    standard output elsewhere the screen is the answered form alone, the
    cursor in the last field. Either way the status is 5 and the rest of the
    form is as typed; termios and palette are given back (`left`: as they
    were before the runs). Returns the run's time and the keys' time.
    """
    vm.report(f"waiting {run}", 10)
    vm.go()
    started = time.monotonic()
    vm.report(f"{run}-start", 10)
    wait_for_title_fade(vm, pictures["intro"], run)
    typing = time.monotonic()
    vm.type_ahead(["spc"] + [key for text in AHEAD for key in key_names(text) + ["ret"]])
    typing = time.monotonic() - typing
    level, dark = pictures["form"].fade_level(vm.shot())
    check(not (level > 0.95 and dark),
          f"{vm.name}: {run}'s form was up before the last key went in: not typed ahead")
    status = vm.report(f"{run}-end", 30)
    check(status == "5", f"{vm.name}: {run} ended with status {status}, not 5")

    answered, cursor = answered_form(pictures["form"], fields, AHEAD)
    if report_here:
        want = answered.with_text(*cursor, REPORT, GREEN)
        want_cursor = (1, cursor[1] + 1)
    else:
        want, want_cursor = answered, cursor
    # The console's own cells: every character, exactly.
    number = run[len("run"):]
    seen_cursor, cells = read_vcsa(vm.block(f"screen{number}-begin", f"screen{number}-end", 20))
    shot = vm.shot()
    if cells != want.cells:
        raise CheckFailed(f"{vm.name}: after {run} the console's cells differ: "
                          f"{describe_cells(want, cells)}; {vm.keep(shot, run)}")
    check(seen_cursor == want_cursor,
          f"{vm.name}: after {run} the cursor is at {seen_cursor}, not {want_cursor}")
    # And what a person sees there.
    wrong = want.mismatches(shot, {want_cursor})
    if wrong:
        raise CheckFailed(f"{vm.name}: after {run} the screen shows {describe(wrong)}; "
                          f"{vm.keep(shot, run)}")
    check_left_as_found(vm, run, *left)
    return time.monotonic() - started, typing


def run_console(name, settings, args, kernel, modules_dir, pictures, workdir, stdout_elsewhere):
    fields = form_places(args.form_facts)
    started = time.monotonic()
    initrd = os.path.join(workdir, "initrd.cpio")
    build_initramfs(initrd, args.build, args.probe, modules_dir, settings["modules"], args.measure)
    vm = Vm(name, workdir, kernel, initrd, f"vtwant={name} {settings['append']}")
    facts = {}
    try:
        # The console is the kind asked for, as the kernel says.
        boot_timeout = 180
        vm.report("size", boot_timeout)
        with vm.lock:
            bound = [line[len("@@vt vtconsole 1 "):] for line in vm.lines
                     if line.startswith("@@vt vtconsole 1 ")]
        check(any(settings["vtconsole"] in b for b in bound),
              f"{name}: wanted a {settings['vtconsole']} console bound, the kernel has {bound}")
        if settings["bpp"]:
            fb = vm.report("fb0", 5)
            check(fb.endswith(f"bpp {settings['bpp']}"), f"{name}: framebuffer is {fb}")
        stty_before = vm.report("stty-before", 5)
        palette_before = vm.report("palette-before", 5)
        facts["booted"] = time.monotonic() - started

        # What stands on the screen before the run: the light red blocks.
        vm.report("waiting run1", 30)
        before = Picture("before", {(5 + i, 2): (FULL_BLOCK, 0x0C) for i in range(30)})
        watch_fade_in(vm, before, 20)

        vm.go()
        vm.report("run1-start", 10)
        run_started = time.monotonic()
        levels, first_fade, _ = watch_fade_in(vm, pictures["intro"], 60, track=before)
        facts["title"] = time.monotonic() - run_started
        facts["title fade steps"] = summary(levels)
        facts["first fade steps"] = summary(first_fade)
        check(intermediate(levels),
              f"{name}: the title faded in without a step seen between black and full: {levels}")
        check(intermediate(first_fade),
              f"{name}: the first fade did not darken what was on the screen: {first_fade}")

        vm.key("spc")
        first = fields[0]
        levels, _, _ = watch_fade_in(vm, pictures["form"], 60, skip={first[:2]})
        facts["form fade steps"] = summary(levels)
        check(intermediate(levels),
              f"{name}: the form faded in without a step seen between black and full: {levels}")

        # Every field but the last, then a look at the answers on the form.
        for text in TYPED[:-1]:
            vm.type(text)
            vm.key("ret")
        vm.type(TYPED[-1])
        filled, cursor = answered_form(pictures["form"], fields, TYPED)
        watch_fade_in(vm, filled, 30, skip={cursor})
        vm.key("ret")

        levels, _, _ = watch_fade_in(vm, pictures["closing"], 60, skip={(1, 23)})
        facts["closing fade steps"] = summary(levels)
        check(intermediate(levels),
              f"{name}: the closing picture faded in without a step seen: {levels}")
        status = vm.report("run1-end", 30)
        check(status == "0", f"{name}: the program ended with status {status}, not 0")
        facts["run"] = time.monotonic() - run_started
        # The picture stays after the end.
        shot = vm.shot()
        wrong = pictures["closing"].mismatches(shot, {(1, 23)})
        if wrong:
            raise CheckFailed(f"{name}: after the end the closing picture is gone: "
                              f"{describe(wrong)}; {vm.keep(shot, 'after-end')}")

        check_left_as_found(vm, "run1", stty_before, palette_before)
        app = bytes.fromhex("".join(vm.block("app-begin", "app-end", 10)))
        want = expected_application_file(args.form_facts, fields)
        check(app == want, f"{name}: korvid.app differs:\n{app!r}\nwanted\n{want!r}")
        if args.measure:
            frames = fade_frame_bytes(vm.block("writes-begin", "writes-end", 20))
            # Six fades of 63 palette changes each, at least.
            check(len(frames) >= 6 * 63, f"{name}: {len(frames)} palette frames, not 6 fades'")
            sizes = sorted(size for _, size in frames)
            facts["palette frames"] = len(frames)
            median, largest = sizes[len(sizes) // 2], sizes[-1]
            facts["bytes per fade frame"] = f"median {median}, max {largest}"
            if settings["palette repaints"]:
                check(largest <= 300, f"{name}: fade frames of up to {largest} B where the"
                      " palette alone would do")
            else:
                check(median > 300, f"{name}: fade frames of {median} B cannot hold the cells"
                      " a truecolour console needs drawn again")

        # Again, broken off with the quit key in the middle of the title's fade.
        vm.report("waiting run2", 10)
        vm.go()
        vm.report("run2-start", 10)
        wait_for_title_fade(vm, pictures["intro"], "run2")
        vm.key("ctrl-backslash")
        status = vm.report("run2-end", 20)
        check(status == "255", f"{name}: broken off, the program ended with {status}, not 255")
        check_left_as_found(vm, "run2", stty_before, palette_before)

        # Typed ahead with korvid.app not to be made: standard output on
        # tty1, then (on one console only: where the report goes does not
        # hang on the kind) in a file and on another terminal, tty2.
        left = (stty_before, palette_before)
        facts["run3 (report on the screen)"], facts["keys typed ahead in"] = run_blocked(
            vm, pictures, fields, "run3", True, left)
        if stdout_elsewhere:
            facts["run4 (report in a file)"], _ = run_blocked(vm, pictures, fields, "run4", False,
                                                              left)
            output = bytes.fromhex("".join(vm.block("output-begin", "output-end", 10)))
            check(output == (REPORT + "\r\n").encode(),
                  f"{name}: standard output to a file holds {output!r}, not the report")
            facts["run5 (report on tty2)"], _ = run_blocked(vm, pictures, fields, "run5", False,
                                                            left)
            _, tty2 = read_vcsa(vm.block("tty2-begin", "tty2-end", 10))
            shown = "".join(chr(tty2[(column, 1)][0]) for column in range(1, 81))
            check(shown == REPORT.ljust(80),
                  f"{name}: tty2, standard output, shows {shown.rstrip()!r}, not the report")
        else:
            for run in ("run4", "run5"):
                vm.report(f"waiting {run}", 10)
                vm.skip()
        blocked = vm.report("blocked", 10)
        check(blocked == "0 entries", f"{name}: the korvid.app directory has {blocked}")
        vm.report("done", 20)
        vm.report("waiting poweroff", 10)
        vm.go()
        vm.finish(30)

        hertz, ms, rate = measure_speaker(vm.wav_path)
        facts["beep"] = (round(hertz), round(ms))
        check(abs(hertz - BEEP_HERTZ) < 10, f"{name}: the beep sounded at {hertz:.0f} Hz")
        check(abs(ms - BEEPS * BEEP_MS) <= 15,
              f"{name}: the speaker sounded {ms:.0f} ms, not {BEEPS * BEEP_MS}")
        facts["total"] = time.monotonic() - started
        return facts
    finally:
        vm.kill()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default="build", help="the build directory")
    parser.add_argument("--probe", required=True, help="the static vt-probe")
    parser.add_argument("--form-facts", required=True, help="form-facts (build/tests)")
    parser.add_argument("--console", default="vgacon,fb32", help="which consoles, comma separated")
    parser.add_argument("--measure", action="store_true",
                        help="trace the first run's writes and report bytes per fade frame")
    parser.add_argument("--keep", help="keep the VMs' files (serial log, screens) here")
    args = parser.parse_args()

    for tool in ("qemu-system-x86_64", "ldd"):
        if not shutil.which(tool):
            print(f"{tool} not found (apt-get install qemu-system-x86 linux-image-amd64 "
                  "busybox-static)", file=sys.stderr)
            return 2
    try:
        kernel, modules_dir = find_kernel()
    except CheckFailed as failure:
        print(failure, file=sys.stderr)
        return 2
    pictures = {name: Picture.load(name, os.path.join(args.build, "pictures", f"{name}.bin"))
                for name in ("intro", "form", "closing")}
    root = args.keep or tempfile.mkdtemp(prefix="vt-test-")
    failures = 0
    for name in args.console.split(","):
        workdir = os.path.join(root, name)
        shutil.rmtree(workdir, ignore_errors=True)
        os.makedirs(workdir)
        log(f"{name}: booting {os.path.basename(kernel)}")
        try:
            # Standard output elsewhere than tty1: on the first console only.
            stdout_elsewhere = name == args.console.split(",")[0]
            facts = run_console(name, CONSOLES[name], args, kernel, modules_dir, pictures, workdir,
                                stdout_elsewhere)
            log(f"{name}: passed: " + ", ".join(
                f"{k} {v:.1f} s" if isinstance(v, float) else f"{k} {v}" for k, v in facts.items()))
        except CheckFailed as failure:
            failures += 1
            log(f"{name}: FAILED: {failure} (files in {workdir})")
    passed = len(args.console.split(",")) - failures
    print(f"{passed} passed, {failures} failed")
    if not args.keep and failures == 0:
        shutil.rmtree(root, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
