"""What a screenshot of a terminal shows of the program's colours: the VGA's
16 text colours exactly once a picture has settled, and during a fade the
colours of one step of it, each component of a cell drawn before the fade
that many 6-bit steps darker (the fader takes one step off every component
each retrace, down to 0), so the cells keep their hue and go from full to
black. Screenshots are read as PPM through ImageMagick's convert."""

import subprocess

# The VGA's default text colours, 6 bits a component.
VGA_COLOURS = [(0, 0, 0), (0, 0, 42), (0, 42, 0), (0, 42, 42), (42, 0, 0), (42, 0, 42),
               (42, 21, 0), (42, 42, 42), (21, 21, 21), (21, 21, 63), (21, 63, 21),
               (21, 63, 63), (63, 21, 21), (63, 21, 63), (63, 63, 21), (63, 63, 63)]


def to_8_bits(component):
    return (component * 255 + 31) // 63


VGA_RGB = {tuple(to_8_bits(c) for c in colour): colour for colour in VGA_COLOURS}
BLACK = (0, 0, 0)


def read_pixels(path, step=2):
    """(width, height, {(x, y): (r, g, b)}) of every `step`th pixel each way."""
    ppm = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], capture_output=True,
                         check=True).stdout
    # P6, width, height, maximum, then the bytes.
    fields = []
    at = 0
    while len(fields) < 4:
        while ppm[at:at + 1].isspace():
            at += 1
        end = at
        while not ppm[end:end + 1].isspace():
            end += 1
        fields.append(ppm[at:end])
        at = end
    at += 1
    width, height = int(fields[1]), int(fields[2])
    pixels = {}
    for y in range(0, height, step):
        row = at + y * width * 3
        for x in range(0, width, step):
            i = row + x * 3
            pixels[(x, y)] = (ppm[i], ppm[i + 1], ppm[i + 2])
    return width, height, pixels


def settled_problems(settled, fadings):
    """Why a settled picture does not show the VGA's colours exactly. Its
    pixels are those that change in a screenshot of its fade (not the
    terminal's own menus and borders). Most of them (the solid cells; the
    rest are glyph edges and the shade characters, which some terminals
    draw as blends) must be exactly one of the VGA's colours, and at least
    four of those must be there, each on 1% of them or more: a picture in
    the terminal's own palette, or a shade off, would have none."""
    counts = {}
    for place, colour in settled.items():
        if colour != BLACK and any(fading.get(place, colour) != colour for fading in fadings):
            counts[colour] = counts.get(colour, 0) + 1
    total = sum(counts.values())
    if total == 0:
        return ["nothing of it fades"]
    exact = {colour: count for colour, count in counts.items() if colour in VGA_RGB}
    problems = []
    if sum(exact.values()) * 2 < total:
        largest = sorted(counts, key=counts.get, reverse=True)[:6]
        problems.append("%d%% of it in the VGA's colours; most common: %s" % (
            sum(exact.values()) * 100 // total, ", ".join("#%02x%02x%02x" % c for c in largest)))
    if len([c for c, count in exact.items() if count * 100 >= total]) < 4:
        problems.append("fewer than four of the VGA's colours")
    return problems


def same_picture_problems(before, after):
    """Why `after` is not the picture `before` showed: the share of pixels
    that differ, where more than 0.1% do."""
    differ = sum(1 for place, colour in before.items() if after.get(place) != colour)
    if differ * 1000 > len(before):
        return ["%d of %d pixels differ" % (differ, len(before))]
    return []


def step_colour(colour, step):
    """A VGA colour (6 bits) `step` retraces into the fade to black, in 8 bits."""
    return tuple(to_8_bits(max(c - step, 0)) for c in colour)


def fade_step(settled, fading):
    """The step of the fade to black that `fading` shows of the `settled`
    picture at the same place, or None. The pixels that were a bright VGA
    colour (no antialiased edges) are looked at; of those the terminal's
    own (a border, a scroll bar) stay as they were. Step 0 when (almost)
    none has changed; else most must have changed, and 98% of those that
    have must show one step (or one next to it), which the most common of
    them tells."""
    seen = [(VGA_RGB[colour], colour, fading[place]) for place, colour in settled.items()
            if place in fading and colour in VGA_RGB and max(colour) >= 0x55]
    changed = [(colour, shown) for colour, before, shown in seen if shown != before]
    if len(changed) * 50 < len(seen):
        return 0
    if len(changed) * 2 < len(seen):
        return None
    votes = {}
    for colour, shown in changed:
        for step in range(1, 64):
            if step_colour(colour, step) == shown:
                votes[step] = votes.get(step, 0) + 1
                break
    if not votes:
        return None
    # A screenshot may catch a terminal between two frames (mlterm repaints
    # entry by entry): a step either side counts.
    step = max(votes, key=votes.get)
    near = [max(step - 1, 1), step, step + 1]
    matching = sum(1 for colour, shown in changed
                   if any(step_colour(colour, s) == shown for s in near))
    return step if matching * 100 >= 98 * len(changed) else None


def intermediate_problems(settled, fadings):
    """Why none of the screenshots `fadings`, taken one after another from
    the start of the fade of the `settled` picture to black, shows one of
    its middle steps. Each shows a step, later ones no earlier steps, until
    the fade has ended (black, or the next picture, where the rest are not
    looked at); one is neither the start nor black."""
    steps = []
    for fading in fadings:
        step = fade_step(settled, fading)
        if step is None and any(s and s > 0 for s in steps):
            break
        steps.append(step)
    if any(step is None for step in steps) or steps != sorted(steps):
        return ["a screenshot during the fade shows no step of it (steps seen: %r)" % steps]
    if not any(0 < step < 42 for step in steps):
        return ["no screenshot caught the middle of the fade (steps seen: %r)" % steps]
    return []
