#!/usr/bin/env bash
# Installs every Debian package the build, the program and the tests need.
# Non-interactive and idempotent: quiet when everything is already present.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git python3
  libsdl1.2-compat-dev libsdl-mixer1.2-dev libsdl-ttf2.0-dev libsdl-net1.2-dev
  libx11-dev libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xdotool x11-apps x11-utils imagemagick sox libsox-fmt-mp3 console-data fonts-dejavu-core
  socat
  x11-xkb-utils locales uim-xim uim-anthy fonts-wqy-microhei
  xterm
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep "install ok installed" >/dev/null; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

# As root apt-get runs directly; otherwise through sudo, with the non-interactive
# setting passed by env so that sudo's environment reset cannot drop it.
as_root=(env DEBIAN_FRONTEND=noninteractive)
if [ "$(id -u)" != 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "setup: missing ${missing[*]}; run this as root or install sudo" >&2
    exit 1
  fi
  as_root=(sudo "${as_root[@]}")
fi
echo "setup: installing ${missing[*]}" >&2
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
