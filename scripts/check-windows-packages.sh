#!/usr/bin/env bash
# Tries the Windows packages under Wine, in a Wine prefix of their own:
#   the unzipped portable program comes up and builds its main window;
#   the setup program installs silently (/S) for the user, the installed ordvale.exe builds its
#   window and the installed ordvale-cli.exe sorts a folder with Chinese names; the silent
#   uninstall then removes the program, its shortcuts, its entries and the autostart value, and
#   keeps the user's data; the setup over a running program and the uninstall of a running program
#   each ask it to quit, wait for it, and then replace or remove every file.
# Usage: scripts/check-windows-packages.sh ZIP SETUP
set -euo pipefail
cd "$(dirname "$0")/.."
zip=$PWD/$1
setup=$PWD/$2
source scripts/windows-env.sh
check=$(mktemp -d)
export WINEPREFIX=$check/prefix LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8 WINEQT_QPA_PLATFORM=offscreen
trap 'wineserver -k 2>/dev/null || true; rm -rf "$check"' EXIT
wineboot -i >/dev/null 2>&1 || true
wineserver -w

fail() {
    echo "FAILED: $*"
    exit 1
}

# Starts a windowed program and sees it build its window and stay up; runner is its process.
start_window() {  # start_window FOLDER
    local out=$check/window.txt
    (cd "$1" && exec wine ordvale.exe >"$out" 2>&1) &
    runner=$!
    for _ in $(seq 60); do
        grep -q "拖放功能初始化成功" "$out" 2>/dev/null && break
        kill -0 "$runner" 2>/dev/null || break
        sleep 1
    done
    kill -0 "$runner" 2>/dev/null || { cat "$out"; fail "ordvale.exe in $1 ended early"; }
    grep -q "拖放功能初始化成功" "$out" || { cat "$out"; fail "ordvale.exe in $1 built no window"; }
}

# Starts a windowed program, sees it build its window, and ends it.
window_comes_up() {  # window_comes_up FOLDER
    start_window "$1"
    wineserver -k || true
    wait "$runner" 2>/dev/null || true
}

# Whether the started program has ended within a minute.
runner_ended() {
    for _ in $(seq 60); do
        kill -0 "$runner" 2>/dev/null || return 0
        sleep 1
    done
    return 1
}

windows_folder() {  # the Unix path of a folder Windows names by an environment variable
    winepath -u "$(wine cmd /c echo "%$1%" | tr -d '\r')"
}

# The portable zip.
(cd "$check" && unzip -q "$zip")
[ -f "$check/$(basename "$zip" .zip)/guide/README.md" ] || fail "the zip has no guide"
window_comes_up "$check/$(basename "$zip" .zip)"
echo "The unzipped ordvale.exe built its main window under Wine."

# The setup program, silently.
wine "$setup" /S
wineserver -w
local_data=$(windows_folder LOCALAPPDATA)
installed=$local_data/Programs/Ordvale
start_menu="$(windows_folder APPDATA)/Microsoft/Windows/Start Menu/Programs/电脑Ordvale.lnk"
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Ordvale'
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
for file in ordvale.exe ordvale-cli.exe Qt6Core.dll libexif-12.dll licenses/libexif/COPYING.txt icon.ico \
    guide/README.md guide/images/main.png uninstall.exe; do
    [ -f "$installed/$file" ] || fail "the setup did not install $file"
done
[ -f "$start_menu" ] || fail "no Start-menu entry"
wine reg query "$uninstall_key" /v DisplayName | iconv -f GBK -t UTF-8 | grep -q "电脑Ordvale" ||
    fail "no entry under Apps & features"
window_comes_up "$installed"
echo "The setup installed the program; the installed ordvale.exe built its main window."

mkdir -p "$check/下载 文件夹"
printf 'doc' >"$check/下载 文件夹/报告.docx"
printf 'jpg' >"$check/下载 文件夹/照片.jpg"
status=0
wine "$installed/ordvale-cli.exe" sort "$(winepath -w "$check/下载 文件夹")" --move \
    >"$check/cli.txt" 2>&1 || status=$?
[ "$status" -eq 0 ] || { cat "$check/cli.txt"; fail "ordvale-cli.exe sort exited with $status"; }
[ "$(cat "$check/下载 文件夹/文档/报告.docx")" = doc ] && [ -f "$check/下载 文件夹/图片/照片.jpg" ] ||
    { cat "$check/cli.txt"; fail "ordvale-cli.exe sort did not sort the folder"; }
grep -q "成功 2，失败 0，跳过 0" "$check/cli.txt" || { cat "$check/cli.txt"; fail "no summary"; }
echo "The installed ordvale-cli.exe sorted a folder with Chinese names (exit status 0)."

# The setup over a running program (marked as an older one by bytes of its own): the program is
# asked to quit, and every file is the new one.
portable=$check/$(basename "$zip" .zip)
printf 'older' >>"$installed/ordvale.exe"
start_window "$installed"
status=0
wine "$setup" /S || status=$?
[ "$status" -eq 0 ] || fail "the setup over a running program exited with $status"
runner_ended || fail "the setup did not ask the running program to quit"
cmp -s "$installed/ordvale.exe" "$portable/ordvale.exe" || fail "the setup kept the old ordvale.exe"
while read -r file; do
    cmp -s "$portable/$file" "$installed/$file" || fail "the setup over a running program left $file"
done < <(cd "$portable" && find . -type f)
echo "The setup over a running program asked it to quit and replaced every file."

# The user's data, as the program keeps it, and an autostart value; then the silent uninstall.
user_data=$local_data/Ordvale
[ -d "$user_data/history" ] || fail "the run left no history in $user_data"
wine reg add "$run_key" /v Ordvale /d "\"C:\\whatever\\ordvale.exe\" --minimized" /f >/dev/null
start_window "$installed"
wine "$installed/uninstall.exe" /S
timeout 120 wineserver -w || fail "the uninstall did not end"
runner_ended || fail "the uninstall did not ask the running program to quit"
[ ! -e "$installed" ] || { find "$installed"; fail "the uninstaller left the program folder"; }
[ ! -e "$start_menu" ] || fail "the uninstaller left the Start-menu entry"
! wine reg query "$uninstall_key" >/dev/null 2>&1 || fail "the uninstaller left its entry"
! wine reg query "$run_key" /v Ordvale >/dev/null 2>&1 || fail "the uninstaller left autostart"
[ -d "$user_data/history" ] || fail "the uninstaller removed the user's history"
echo "The silent uninstall removed the program and kept the user's data."
