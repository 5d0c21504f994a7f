#!/usr/bin/env bash
# Runs one test on a virtual display of its own. Keyboard focus and the pointer belong
# to the whole display, so a test that types or clicks beside others on a shared one
# can lose its keys or clicks to their windows.
exec bash "$(dirname "$0")/../../scripts/xvfb.sh" -s "-screen 0 1280x1024x24 -nolisten tcp -noreset" "$@"
