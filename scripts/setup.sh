#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need.
# Idempotent: when everything is present, apt-get is not called at all.
set -euo pipefail

packages=(
    # build
    g++ cmake ninja-build pkg-config ccache lld
    # framework
    juce-modules-source juce-tools
    libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev
    libcurl4-gnutls-dev fst-dev libglib2.0-dev
    # the standalone program's ALSA and JACK devices
    libasound2-dev libjack-jackd2-dev
    # streaming library and convolver
    libavformat-dev libavcodec-dev libswresample-dev libavutil-dev libfftw3-dev
    # fonts embedded at build time
    fonts-open-sans fonts-font-awesome
    # tests and benchmarks
    libgtest-dev libbenchmark-dev xvfb icecast2 ffmpeg ca-certificates openssl
    # the host tests' mouse clicks through the X test extension
    libxtst-dev
    # a JACK server on its dummy backend as the sound card; the menu entry's checker
    jackd2 desktop-file-utils
)

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if [[ ${#missing[@]} -eq 0 ]]; then
    echo "setup: all packages present"
    exit 0
fi

echo "setup: installing ${missing[*]}"
if [[ $(id -u) -eq 0 ]]; then
    as_root=()
elif command -v sudo >/dev/null 2>&1; then
    as_root=(sudo)
else
    echo "setup: missing packages (${missing[*]}) and neither root nor sudo is available" >&2
    exit 1
fi

export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update
"${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
