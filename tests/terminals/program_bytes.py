"""The program's writes to its terminal as strace saw them (-xx, with the
openat of /dev/tty), and what they tell of its fades: whether they went by
the terminal's palette (frames of OSC 4 sets) and how many bytes a frame."""

import re

TTY = "".join("\\x%02x" % c for c in b"/dev/tty")
# An OSC 4 that sets entries, one or several, in either form of colour.
COLOUR = rb"(?:rgb:[0-9a-f/]+|#[0-9a-f]{6})"
SET = re.compile(rb"\x1b\]4;\d+;" + COLOUR + rb"(?:;\d+;" + COLOUR + rb")*\x07")
# What may go with the sets in a frame that draws no cell: its brackets, the
# pace's status question and the byte xterm repaints on.
FRAME_EXTRAS = re.compile(rb"\x1b\[\?2026[hl]|\x1b\[5n|\x00")


def tty_writes(trace_path):
    """The bytes of each write to the terminal, in order."""
    fd = None
    writes = []
    with open(trace_path) as trace:
        for line in trace:
            opened = re.match(r'openat\(AT_FDCWD, "%s".*= (\d+)' % re.escape(TTY), line)
            if opened:
                fd = opened.group(1)
                continue
            written = re.match(r'write\((\d+), "((?:\\x[0-9a-f]{2})*)".*= (\d+)', line)
            if written and written.group(1) == fd:
                data = bytes.fromhex(written.group(2).replace("\\x", ""))
                writes.append(data[:int(written.group(3))])
    return writes


# The program's question whether the terminal keeps 24-bit colour
# (src/console/terminal/DirectColourQuestion.h): it draws nothing.
DIRECT_COLOUR_QUESTION = b"\x1b[0;38;2;1;2;3m\x1bP$qm\x1b\\\x1b[0m"
DIRECT_COLOUR = re.compile(rb"[34]8;2;")


def draws_in_direct_colour(writes):
    """Whether a 24-bit colour is among the writes, besides the question."""
    return any(DIRECT_COLOUR.search(w.replace(DIRECT_COLOUR_QUESTION, b"")) for w in writes)


def fade_figures(writes):
    """{"palette": frames that set entries and draw no cell, "largest": the
    largest of them, "median", "total": every byte written}."""
    palette_frames = [w for w in writes if SET.search(w) and not FRAME_EXTRAS.sub(b"", SET.sub(b"", w))]
    sizes = sorted(len(w) for w in palette_frames)
    return {"palette": len(sizes), "largest": sizes[-1] if sizes else 0,
            "median": sizes[len(sizes) // 2] if sizes else 0,
            "total": sum(len(w) for w in writes)}
