#!/usr/bin/env bash
# Runs a command on a new virtual X display: xvfb.sh [-s "server args"] command...
# xvfb-run hands its authority file's path to Xvfb unquoted, so under a TMPDIR with a
# space (or any other such character) its server never starts and the command gets a
# display that does not exist. xvfb-run is given a plain temporary folder of its own and
# the command gets the caller's TMPDIR back.
set -euo pipefail

server_args=()
if [ "${1:-}" = -s ]; then
    server_args=(-s "${2:?-s needs the server arguments}")
    shift 2
fi

plain=${TMPDIR:-/tmp}
if ! [[ $plain =~ ^/[[:alnum:]/._-]*$ ]]; then
    plain=/tmp
fi
own=$(mktemp -d "$plain/kelvo-xvfb.XXXXXX")
trap 'rm -rf "$own"' EXIT

if [ -n "${TMPDIR+set}" ]; then
    callers=(env "TMPDIR=$TMPDIR")
else
    callers=(env -u TMPDIR)
fi

status=0
TMPDIR=$own xvfb-run -a "${server_args[@]}" "${callers[@]}" "$@" || status=$?
exit "$status"
