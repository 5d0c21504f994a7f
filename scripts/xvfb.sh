#!/usr/bin/env bash
# Runs a command on a new virtual X display: xvfb.sh [-s "server args"] command...
# Xvfb picks a free display itself (-displayfd), which stays race-free however many of
# these start at once, and any TMPDIR works (xvfb-run hands its authority file's path
# to Xvfb unquoted). The command's exit status is this script's.
set -uo pipefail

server_args=(-screen 0 1280x1024x24 -nolisten tcp)
if [ "${1:-}" = -s ]; then
    read -r -a server_args <<< "${2:?-s needs the server arguments}"
    shift 2
fi
if [ $# -eq 0 ]; then
    echo "usage: xvfb.sh [-s \"server args\"] command..." >&2
    exit 2
fi

own=$(mktemp -d "${TMPDIR:-/tmp}/kelvo-xvfb.XXXXXX") || exit 1
server=""

stop_server() {
    if [ -n "$server" ]; then
        # Xvfb only notes a SIGTERM and acts on it when it next wakes. One that lands
        # just as it goes to sleep (say, while it tidies up after the command's last
        # window) waits for its next timer, up to ten minutes away. So the signal is
        # repeated until the server has gone; each one wakes a sleeping server.
        kill -TERM "$server" 2>/dev/null
        while kill -0 "$server" 2>/dev/null; do
            sleep 0.2
            kill -TERM "$server" 2>/dev/null
        done
        wait "$server" 2>/dev/null
    fi
    rm -rf "$own"
}
trap stop_server EXIT

mkfifo "$own/display" || exit 1
# The server's own output goes to a file, so a pipe the caller reads (ctest's) ends
# with the command and not with the server.
Xvfb -displayfd 3 "${server_args[@]}" 3>"$own/display" >"$own/server.log" 2>&1 &
server=$!

number=""
read -r number < "$own/display"
if [[ -z "$number" ]]; then
    echo "xvfb.sh: Xvfb did not start:" >&2
    cat "$own/server.log" >&2
    exit 1
fi

status=0
DISPLAY=":$number" "$@" || status=$?
exit "$status"
