#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
# Idempotent: only what is missing is installed, so a ready machine pays nothing.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config clang libclang-rt-14-dev
  # tests, benchmarks and the display used by tests
  libgtest-dev libgmock-dev libbenchmark-dev lua5.4 liblua5.4-dev xvfb xauth x11-utils
  # the count of state and OS calls that make test prints (tools/state_count.py)
  python3
  # window screenshots in display tests (xwd)
  x11-apps
  # input driven as a player would (keys, text, clicks) in window tests
  xdotool
  # window, input, OpenGL; HLSL shaders translated to GLSL (glslang, SPIRV-Cross)
  libsdl2-dev libepoxy-dev libgl1-mesa-dri libglx-mesa0 libegl-mesa0 mesa-utils
  glslang-dev libspirv-cross-c-shared-dev
  # audio
  libopenal-dev libalut-dev libvorbisidec-dev libogg-dev libmpg123-dev
  # encoders of the audio test fixtures
  vorbis-tools lame
  # images and fonts
  libpng-dev zlib1g-dev libjpeg-dev libgif-dev libfreetype-dev fonts-dejavu-core
  # the game's asset generator draws with cairo
  libcairo2-dev
  # data, physics, HTTP, external calls, dialogs
  libjson-c-dev libbox2d-dev libcurl4-openssl-dev libffi-dev libimgui-dev
)

# `install-deps.sh bench` adds the peer programs that the benchmarks run beside ours.
if [ "${1:-}" = "bench" ]; then
  packages+=(love)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
