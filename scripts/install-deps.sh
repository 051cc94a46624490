#!/usr/bin/env bash
# Installs what building, running and testing need on Debian or Ubuntu, and any packages named as
# arguments; skips what is present.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-pdf-dev qt6-translations-l10n libgl-dev libexif-dev zlib1g-dev
    nlohmann-json3-dev rapidjson-dev libgtest-dev
    fonts-noto-cjk fonts-noto-color-emoji
    xvfb xauth
    "$@"
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
if [ "$(id -u)" -ne 0 ]; then
    as_root=(sudo)
fi
echo "Installing: ${missing[*]}"
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
