#!/bin/sh
# Installs what the named groups of tools/setup/packages need and this
# machine lacks: through apt, as root or through sudo, asking nothing
# (tools/setup/debconf-answers answers the packages' questions) and starting
# no service. With nothing missing it installs nothing and is done at once;
# where it cannot install it stops with one line that names what to run.
#
#   tools/setup/setup.sh GROUP...          set up for the groups
#   tools/setup/setup.sh --list GROUP...   print the groups' packages
set -eu
here=$(cd "$(dirname "$0")" && pwd)

# The packages of the groups in $@, each once, a line each: the package and
# what shows it is there.
GroupPackages() {
    awk -v wanted="$*" '
        BEGIN { n = split(wanted, list, " "); for (i = 1; i <= n; i++) want[list[i]] = 1 }
        /^[ \t]*(#|$)/ { next }
        {
            m = split($1, groups, ",")
            for (i = 1; i <= m; i++) {
                known[groups[i]] = 1
                if ((groups[i] in want) && !seen[$2]++) print $2, $3
            }
        }
        END {
            for (g in want) if (!(g in known)) { print "setup.sh: no group " g > "/dev/stderr"; exit 2 }
        }' "$here/packages"
}

# A file, or the first file a pattern stands for, is there.
Exists() {
    for file in $1; do
        [ -e "$file" ] && return 0
    done
    return 1
}

# The packages among $@ that dpkg has not installed (all of them without dpkg).
NotInstalled() {
    installed=" $(dpkg-query -W -f '${Package} ${db:Status-Abbrev}\n' "$@" 2>/dev/null |
        awk '$2 == "ii" { printf "%s ", $1 }') "
    for package in "$@"; do
        case $installed in
        *" $package "*) ;;
        *) printf ' %s' "$package" ;;
        esac
    done
}

# The packages of the groups in $@ that are missing, each after a space.
Missing() {
    ask_dpkg=""
    GroupPackages "$@" >"$lines"
    while read -r package present; do
        case $present in
        "") ask_dpkg="$ask_dpkg $package" ;;
        /*) Exists "$present" || printf ' %s' "$package" ;;
        *) command -v "$present" >/dev/null 2>&1 || printf ' %s' "$package" ;;
        esac
    done <"$lines"
    if [ -n "$ask_dpkg" ]; then
        # shellcheck disable=SC2086 # one word a package
        NotInstalled $ask_dpkg
    fi
}

# As root: the packages in $@ from apt, their questions answered, no service
# started, the package lists fetched only where there are none or they are
# out of date. Quiet but for a failure, which shows the end of apt's words.
Install() {
    export DEBIAN_FRONTEND=noninteractive
    log=$(mktemp "${TMPDIR:-/tmp}/korvid-setup.XXXXXX")
    policy=/usr/sbin/policy-rc.d
    if [ ! -e "$policy" ]; then
        printf '#!/bin/sh\n# Set up by korvid-appgen: no service starts while packages install.\nexit 101\n' >"$policy"
        chmod 755 "$policy"
        trap 'rm -f "$policy" "$log"' EXIT
    else
        trap 'rm -f "$log"' EXIT
    fi
    grep -v '^#' "$here/debconf-answers" | debconf-set-selections
    apt="apt-get -y -q -o DPkg::Lock::Timeout=600 -o Dpkg::Use-Pty=0"
    if ! Exists '/var/lib/apt/lists/*_Packages'; then
        $apt update >>"$log" 2>&1 || { tail -n 20 "$log" >&2; exit 1; }
    fi
    # shellcheck disable=SC2086 # the options and packages as words
    if $apt install --no-install-recommends "$@" </dev/null >>"$log" 2>&1; then
        return
    fi
    if ! { $apt update && $apt install --no-install-recommends "$@" </dev/null; } >>"$log" 2>&1; then
        tail -n 20 "$log" >&2
        echo "set-up: apt-get could not install: $*" >&2
        exit 1
    fi
}

if [ "${1-}" = --install ]; then
    shift
    Install "$@"
    exit 0
fi
if [ "${1-}" = --list ]; then
    shift
    packages=$(GroupPackages "$@")
    echo "$packages" | awk '{ print $1 }'
    exit 0
fi
[ $# -gt 0 ] || { echo "usage: $0 GROUP... | --list GROUP..." >&2; exit 2; }

lines=$(mktemp "${TMPDIR:-/tmp}/korvid-setup.XXXXXX")
trap 'rm -f "$lines"' EXIT
missing=$(Missing "$@")
[ -n "$missing" ] || exit 0

if ! command -v apt-get >/dev/null 2>&1; then
    echo "set-up: missing (Debian's names):$missing; this machine has no apt-get: install them with its own package manager" >&2
    exit 1
fi
if [ "$(id -u)" -eq 0 ]; then
    as_root=""
elif command -v sudo >/dev/null 2>&1; then
    as_root=sudo
else
    echo "set-up: missing$missing; to install it, run as root: $here/setup.sh $*" >&2
    exit 1
fi
echo "set-up: installing$missing${as_root:+ through sudo}"
start=$(date +%s)
# shellcheck disable=SC2086 # one word a package
if ! $as_root "$here/setup.sh" --install $missing; then
    [ -z "$as_root" ] || echo "set-up: missing$missing; to install it, run as root: $here/setup.sh $*" >&2
    exit 1
fi
echo "set-up: installed in $(($(date +%s) - start)) s"
