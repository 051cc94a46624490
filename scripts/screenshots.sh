#!/usr/bin/env bash
# Makes the user's guide's pictures from the real program: builds the screenshot tool
# (tools/screenshot.cpp), lays out a sample folder, and has the tool scan it, show the plan, sort
# it into a target folder, undo the run and visit every page, on a virtual screen (Xvfb).
#   scripts/screenshots.sh [SCREEN [OUT_DIR]]
# SCREEN is WIDTHxHEIGHT (1920x1080 unless given); OUT_DIR is docs/guide/images, where the guide
# takes its pictures from, unless given. A change of the window is a rerun of this script.
# Everything the tool touches (its rules, history, watch list and settings, the sample folder)
# lies in a scratch folder that is removed afterwards; the user's own are never read.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

screen=${1:-1920x1080}
out=${2:-docs/guide/images}
[[ "$screen" =~ ^[0-9]+x[0-9]+$ ]] || { echo "SCREEN must be WIDTHxHEIGHT, not $screen" >&2; exit 2; }

build=build/screenshots
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORDVALE_BUILD_TESTS=OFF \
    -DORDVALE_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target ordvale_screenshot >/dev/null

# The pictures show the sample's folders as a user's: a short home folder of its own, made
# anew each time (and only ever one it made itself).
scratch=/tmp/小明
if [ -e "$scratch" ] && [ ! -e "$scratch/.ordvale-screenshots" ]; then
    echo "$scratch exists and was not made by this script" >&2
    exit 1
fi
rm -rf "$scratch" && mkdir -p "$scratch" && touch "$scratch/.ordvale-screenshots"
display=
cleanup() {
    [ -z "$display" ] || kill "$xvfb" 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT

# The sample: a downloads folder as people have them, with a subfolder, a duplicate and an
# invoice in its two parts.
sample=$scratch/下载
mkdir -p "$sample/旅行/日本" "$scratch/整理" "$scratch/.shots" "$scratch/.tool"
printf 'quarterly report' >"$sample/季度报告.docx"
printf 'report' >"$sample/报告.pdf"
printf 'report' >"$sample/报告 (1).pdf"
printf 'invoice' >"$sample/发票-2023-12.pdf"
printf 'invoice, ofd' >"$sample/发票-2023-12.ofd"
printf 'photo 1' >"$sample/IMG_20190714_101530.jpg"
printf 'photo 2' >"$sample/微信图片_20200101123456.jpg"
printf 'screen' >"$sample/屏幕截图 2023-05-08 101530.png"
printf 'kyoto' >"$sample/旅行/日本/京都.jpg"
printf 'osaka' >"$sample/旅行/日本/大阪.jpg"
printf 'song' >"$sample/晴天.mp3"
printf 'movie' >"$sample/VID_20210301_180000.mp4"
printf 'zip' >"$sample/资料.zip"
printf 'exe' >"$sample/安装程序.exe"
printf 'int main() {}\n' >"$sample/main.cpp"
printf 'notes' >"$sample/笔记.txt"
touch -d '2024-03-08 10:00' "$sample"/*.* "$sample"/旅行/日本/*
# Two condition rules, as the guide describes them, and photos by month, in the rules file the
# tool takes (the one in its working folder).
cat >"$scratch/.tool/user_rules.json" <<'EOF'
{
  "condition_rules": [
    {"name": "发票", "name_contains": ["发票", "invoice"], "folder": "发票/{年}"},
    {"name": "截图", "name_matches": ["Screenshot*", "*截图*"], "folder": "截图/{年}-{月}"}
  ],
  "date_folders": {"图片": "year_month"}
}
EOF

for number in $(seq 90 120); do
    if [ ! -e "/tmp/.X11-unix/X$number" ] && [ ! -e "/tmp/.X$number-lock" ]; then
        display=:$number
        break
    fi
done
[ -n "$display" ] || { echo "no free X display" >&2; exit 1; }
Xvfb "$display" -screen 0 "${screen}x24" -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 50); do
    [ -e "/tmp/.X11-unix/X${display#:}" ] && break
    sleep 0.1
done

tool=$PWD/$build/ordvale_screenshot
(cd "$scratch/.tool" &&
 env -u WAYLAND_DISPLAY DISPLAY="$display" QT_QPA_PLATFORM=xcb HOME="$scratch" \
     ORDVALE_HOME="$scratch/.tool" SHOT_DUPLICATES=skip \
     "$tool" "$scratch/.shots" "$sample" "$scratch/整理")

mkdir -p "$out"
rm -f "$out"/*.png
cp "$scratch"/.shots/*.png "$out/"
echo "$(ls "$out"/*.png | wc -l) pictures in $out at $screen"
