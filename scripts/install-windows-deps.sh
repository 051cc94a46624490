#!/usr/bin/env bash
# Installs what the Windows cross-build and its tests under Wine need on Debian or Ubuntu.
set -euo pipefail
packages=(cmake ninja-build mingw-w64 g++-mingw-w64-x86-64-posix wine64 wine locales xz-utils
          zip unzip nsis xvfb xauth fonts-noto-cjk
          rapidjson-dev libz-mingw-w64-dev)
missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done
as_root=()
if [ "$(id -u)" -ne 0 ]; then
    as_root=(sudo)
fi
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    "${as_root[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends \
        "${missing[@]}"
fi
# Qt for Windows was built with the posix-threads compilers.
for tool in gcc g++; do
    "${as_root[@]}" update-alternatives --set "x86_64-w64-mingw32-$tool" \
        "/usr/bin/x86_64-w64-mingw32-$tool-posix" >/dev/null
done
# Wine takes its code page from the locale: zh_CN gives 936, en_US 1252.
if ! locale -a 2>/dev/null | grep -qi '^zh_CN.utf8$' || ! locale -a 2>/dev/null | grep -qi '^en_US.utf8$'; then
    "${as_root[@]}" sed -i 's/^# *zh_CN.UTF-8 UTF-8/zh_CN.UTF-8 UTF-8/; s/^# *en_US.UTF-8 UTF-8/en_US.UTF-8 UTF-8/' \
        /etc/locale.gen
    "${as_root[@]}" locale-gen >/dev/null
fi
