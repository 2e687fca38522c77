#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Vizorb need,
# but only when one of them is missing. Runs apt-get through sudo when not root.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  qt6-base-dev libgl-dev
  libboost-context-dev
  libxcb1-dev libxcb-randr0-dev libxcb-shm0-dev libxcb-shape0-dev libxcb-xfixes0-dev libxcb-xtest0-dev libx11-xcb-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xdotool xclip x11-xserver-utils x11-apps xauth xcompmgr picom
  fonts-dejavu-core fonts-liberation2 python3
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "install-deps: missing packages: ${missing[*]}"
echo "install-deps: running: $sudo apt-get update"
$sudo apt-get update -q
echo "install-deps: running: $sudo apt-get install -y --no-install-recommends ${missing[*]}"
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
