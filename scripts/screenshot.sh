#!/usr/bin/env bash
# Redraws the picture of the window: screenshot.sh [out.png] [--scale 2]
# (default docs/screenshot.png). Sets up, builds kelvo_screenshot and runs the real
# editor over a loopback tone station on a virtual X display, in a temporary HOME
# with the build's staged installation folder.
set -euo pipefail
caller=$PWD
cd "$(dirname "$0")/.."

out=docs/screenshot.png
scale=()
while [ $# -gt 0 ]; do
    case $1 in
        --scale) scale=(--scale "${2:?--scale needs a value}"); shift 2 ;;
        *)       out=$(cd "$caller" && realpath -m -- "$1"); shift ;;
    esac
done

bash scripts/setup.sh
KELVO_BUILD_TARGET=kelvo_screenshot bash scripts/build.sh build -DKELVO_BUILD_TESTS=ON

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
HOME="$home" KELVO_INSTALL_DIR="$PWD/build/staging" \
    xvfb-run -a build/tests/screenshot/kelvo_screenshot "$(realpath -m -- "$out")" "${scale[@]}"
