#!/usr/bin/env bash
# Runs one test on a virtual display of its own. Keyboard focus and the pointer belong
# to the whole display, so a test that types or clicks beside others on a shared one
# can lose its keys or clicks to their windows. Xvfb picks a free display itself
# (-displayfd), which stays race-free however many of these start at once.
set -uo pipefail

fifo=$(mktemp -u "${TMPDIR:-/tmp}/kelvo-display.XXXXXX")
mkfifo "$fifo" || exit 1
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$fifo" 2>/dev/null &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null' EXIT

number=""
read -r number < "$fifo"
rm -f "$fifo"
if [[ -z "$number" ]]; then
    echo "own-display: Xvfb did not start" >&2
    exit 1
fi

DISPLAY=":$number" "$@"
