#!/usr/bin/env bash
# The program in a real xterm under Xvfb leaves the Alt mode (DEC private
# mode 1036, metaSendsEscape) as it found it, set or reset: xterm is asked
# with DECRQM before and after a run that the break (SIGTERM) ends.
# Usage: xterm-modes.sh PROGRAM
set -euo pipefail
program=$(realpath "$1")
work=$(mktemp -d)
xvfb=
cleanup() {
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# A display number of our own: the first free one from 140.
display=140
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do
    display=$((display + 1))
done
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 100); do
    [ -e "/tmp/.X11-unix/X$display" ] && break
    sleep 0.05
done
export DISPLAY=":$display"

# Runs inside xterm: sets the mode, asks for it, runs the program, asks
# again. DECRQM's answer is CSI ? 1036 ; Ps $ y, Ps 1 set, 2 reset.
cat >"$work/inside.sh" <<'INSIDE'
#!/usr/bin/env bash
ask() {
    stty raw -echo min 0 time 10 # a read gives up after a second of silence
    printf '\033[?1036$p' >/dev/tty
    answer=$(dd bs=1 count=16 </dev/tty 2>/dev/null)
    stty sane
    answer=${answer#*;}
    echo "${answer%%\$*}"
}
printf '\033[?1036%s' "$1"
ask > "$2/before"
sh -c 'echo $$ > "$0/pid"; exec "$1"' "$2" "$3" || true
ask > "$2/after"
touch "$2/done"
INSIDE

failures=0
for setting in h l; do
    rm -f "$work/before" "$work/after" "$work/pid" "$work/done"
    xterm -geometry 80x25 -e bash "$work/inside.sh" "$setting" "$work" "$program" &
    terminal=$!
    for _ in $(seq 200); do
        [ -s "$work/pid" ] && break
        sleep 0.05
    done
    sleep 3 # the program is up and has set its modes
    kill -TERM "$(cat "$work/pid")" 2>/dev/null || true
    for _ in $(seq 200); do
        [ -e "$work/done" ] && break
        sleep 0.05
    done
    wait "$terminal" 2>/dev/null || true
    before=$(cat "$work/before" 2>/dev/null || echo missing)
    after=$(cat "$work/after" 2>/dev/null || echo missing)
    expected=$([ "$setting" = h ] && echo 1 || echo 2)
    if [ "$before" = "$expected" ] && [ "$after" = "$before" ]; then
        echo "xterm, mode 1036 found ${setting}: left as found ($after)"
    else
        echo "xterm, mode 1036 found ${setting}: FAILED (before: $before, after: $after)"
        failures=$((failures + 1))
    fi
done
exit $((failures > 0))
