#!/usr/bin/env bash
# Redraws the pictures of the window: screenshot.sh [out.png] [--scale 2] [--size WxH]
# [--first-opening | --preferences | --offline | --renaming]. Without out.png it draws
# docs/screenshot.png and the first opening, docs/first-opening.png. Sets up, builds
# kelvo_screenshot and runs the real editor over a loopback tone station on a virtual
# X display, in a temporary HOME with the build's staged installation folder.
set -euo pipefail
caller=$PWD
cd "$(dirname "$0")/.."

out=
options=()
while [ $# -gt 0 ]; do
    case $1 in
        --scale|--size) options+=("$1" "${2:?$1 needs a value}"); shift 2 ;;
        --first-opening|--preferences|--offline|--renaming) options+=("$1"); shift ;;
        *)       out=$(cd "$caller" && realpath -m -- "$1"); shift ;;
    esac
done

bash scripts/setup.sh
KELVO_BUILD_TARGET=kelvo_screenshot bash scripts/build.sh build -DKELVO_BUILD_TESTS=ON

draw() {
    local home
    home=$(mktemp -d)
    HOME="$home" KELVO_INSTALL_DIR="$PWD/build/staging" \
        bash scripts/xvfb.sh build/tests/screenshot/kelvo_screenshot "$@"
    rm -rf "$home"
}

if [ -n "$out" ]; then
    draw "$out" "${options[@]}"
else
    draw "$PWD/docs/screenshot.png" "${options[@]}"
    draw "$PWD/docs/first-opening.png" --first-opening "${options[@]}"
fi
