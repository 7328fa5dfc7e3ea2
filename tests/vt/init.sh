#!/bin/busybox sh
# The test VM's first and only process. It brings up the console the kernel
# command line asks for, runs the program up to five times on tty1 as its
# controlling terminal and reports everything over the serial port (ttyS0),
# each report
# a line starting "@@vt ". The driver on the host answers "go" lines on the
# same port when it has looked at the screen.
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
mount -t tmpfs run /run
exec </dev/ttyS0 >/dev/ttyS0 2>&1
stty -echo -icanon min 1 2>/dev/null

say() { echo "@@vt $*"; }
fail() {
    say "fail $*"
    poweroff -f
}
# Waits for the driver's "go" before the next step; false when it says
# "skip" instead.
wait_go() {
    say "waiting $1"
    while read -r line; do
        case "$line" in
        go*) return 0 ;;
        skip*) return 1 ;;
        esac
    done
}

for module in $(cat /modules/order); do
    insmod "/modules/$module" || fail "insmod $module"
done

want=$(sed -n 's/.*vtwant=\([a-z0-9]*\).*/\1/p' /proc/cmdline)
# A framebuffer console takes tty1 over once its driver has made fb0.
if [ "$want" != vgacon ]; then
    tries=0
    until grep -qs 'frame buffer' /sys/class/vtconsole/vtcon*/name &&
        [ -e /sys/class/graphics/fb0/bits_per_pixel ]; do
        tries=$((tries + 1))
        [ $tries -gt 200 ] && fail "no framebuffer console after 20 s"
        sleep 0.1
    done
fi

for con in /sys/class/vtconsole/vtcon*; do
    say "vtconsole $(cat $con/bind) $(cat $con/name)"
done
if [ -e /sys/class/graphics/fb0/bits_per_pixel ]; then
    say "fb0 $(cat /sys/class/graphics/fb0/name) bpp $(cat /sys/class/graphics/fb0/bits_per_pixel)"
fi
say "size $(stty size </dev/tty1)"

say "stty-before $(stty -g </dev/tty1)"
say "palette-before $(/bin/vt-probe palette /dev/tty1)"

# Something on the screen before the program starts, for its first fade:
# light red full blocks on row 2 from column 5, a word in yellow on row 4.
printf '\033[0m\033[H\033[2J\n    \033[91m' >/dev/tty1
i=0
while [ $i -lt 30 ]; do printf '\342\226\210' >/dev/tty1; i=$((i + 1)); done
printf '\033[0m\n\n    \033[93mbefore the run\033[0m\n' >/dev/tty1
# And modes an earlier program may leave, which the program sets for its
# run: insert mode, autowrap off, DEC line drawing in G0 and shifted in from
# G1, a scroll region.
printf '\033[4h\033[?7l\033(0\033)0\016\033[3;20r' >/dev/tty1

mkdir -p /run/try
cd /run/try || fail "no directory to run in"

# tty1 is the program's controlling terminal: setsid in a child that is no
# process group leader makes a new session, and -c gives it its stdin.
# Standard output and error go to OUT.
run_program_to() {
    out=$1
    shift
    (exec setsid -c env -i TERM=linux "$@") </dev/tty1 >"$out" 2>&1
}
run_program() {
    run_program_to /dev/tty1 "$@"
}

# What a console holds, as its /dev/vcsaN gives it: the cursor and every
# cell's character and colours, compressed for the serial line's sake.
dump_screen() {
    say "$1-begin"
    gzip -c "$2" | base64
    say "$1-end"
}

wait_go run1
say "run1-start"
if [ -x /bin/strace ]; then
    # Every write with its time and first bytes, to count the bytes of
    # each fade frame.
    run_program /bin/strace -qq -ttt -s 8 -e trace=write -e signal=none \
        -o /run/writes /bin/korvid-appgen
else
    run_program /bin/korvid-appgen
fi
say "run1-end $?"
say "stty-after1 $(stty -g </dev/tty1)"
say "palette-after1 $(/bin/vt-probe palette /dev/tty1)"
if [ -f korvid.app ]; then
    say "app-begin"
    xxd -p korvid.app
    say "app-end"
else
    say "app-missing"
fi
if [ -f /run/writes ]; then
    say "writes-begin"
    sed -n 's/^\([0-9.]*\) write(\([0-9]*\), "\([^"]*\)".*= \([0-9]*\)$/\1 \2 \4 \3/p' /run/writes
    say "writes-end"
fi

wait_go run2
say "run2-start"
run_program /bin/korvid-appgen
say "run2-end $?"
say "stty-after2 $(stty -g </dev/tty1)"
say "palette-after2 $(/bin/vt-probe palette /dev/tty1)"

# Where korvid.app cannot be made, a directory of that name standing in its
# place: run N with standard output to OUT, and what it leaves on tty1.
mkdir -p /run/blocked/korvid.app
cd /run/blocked || fail "no directory to run in"
run_blocked() {
    say "run$1-start"
    run_program_to "$2" /bin/korvid-appgen
    say "run$1-end $?"
    dump_screen "screen$1" /dev/vcsa1
    say "stty-after$1 $(stty -g </dev/tty1)"
    say "palette-after$1 $(/bin/vt-probe palette /dev/tty1)"
}

# The report on the terminal, then in a file, then on another terminal,
# tty2, as written there.
wait_go run3
run_blocked 3 /dev/tty1
if wait_go run4; then
    run_blocked 4 /run/output
    say "output-begin"
    xxd -p /run/output
    say "output-end"
fi
if wait_go run5; then
    run_blocked 5 /dev/tty2
    dump_screen tty2 /dev/vcsa2
fi
say "blocked $(ls -A korvid.app | wc -l) entries"
say "done"
# The serial line may still hold the last reports: the driver says when it
# has them all.
wait_go poweroff
sync
poweroff -f
