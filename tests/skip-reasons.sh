#!/bin/sh
# After a ctest run: why it skipped what it skipped, each reason the tests
# gave (which names what to install) with how many it kept from running,
# from ctest's log of the run ($1).
[ -f "$1" ] || exit 0
awk '
    /^[0-9]+\/[0-9]+ Test: / { reason = ""; taking = 0; next }
    /: Skipped$/ { taking = 1; next }
    /^\[  SKIPPED \]/ { taking = 0; next }
    taking { reason = reason (reason == "" ? "" : "; ") $0; next }
    /^Skip regular expression found in output/ {
        if (reason == "") reason = "(no reason given)"
        if (!(reason in count)) order[++reasons] = reason
        count[reason]++
    }
    END {
        if (reasons) print "Why tests were skipped:"
        for (i = 1; i <= reasons; i++)
            printf "  %d test%s: %s\n", count[order[i]], count[order[i]] == 1 ? "" : "s", order[i]
    }
' "$1"
