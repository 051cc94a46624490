#!/usr/bin/env bash
# Makes dist/ordvale_<version>_amd64.deb: the program in /usr/bin/ordvale, its desktop entry, its
# icon in the hicolor theme, its AppStream description, the manual page ordvale(1) (English, and
# Chinese for zh_CN) made from the program's own --help, the user's guide in
# /usr/share/doc/ordvale/guide, its dependencies worked out from the binary (dpkg-shlibdeps), the
# CJK and emoji fonts recommended. desktop-file-validate, appstreamcli and lintian must find no
# errors or warnings.
# With --check, also installs it with apt-get, runs the installed program's
# --version and a sort, and removes it again. With --build DIR, the program comes from the build
# tree DIR (the tests' own, so that CI builds it once) instead of a release build of its own.
# Usage: scripts/package-linux.sh [--check] [--build DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/package-options.sh
scripts/install-deps.sh dpkg-dev lintian desktop-file-utils appstream

version=$(sed -n 's/^project(ordvale VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
if [ -z "$build" ]; then
    build=build/linux-release
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORDVALE_BUILD_TESTS=OFF \
        -DORDVALE_BUILD_BENCH=OFF >/dev/null
fi
cmake --build "$build" --target ordvale

root=build/deb/root
rm -rf build/deb && mkdir -p "$root/DEBIAN" "$root/usr/bin" "$root/usr/share/ordvale" \
    "$root/usr/share/applications" "$root/usr/share/doc/ordvale" "$root/usr/share/icons/hicolor" \
    "$root/usr/share/metainfo"
install -m 755 -s "$build/src/ordvale" "$root/usr/bin/ordvale"
install -m 644 resources/icon.ico "$root/usr/share/ordvale/icon.ico"
install -m 644 packaging/linux/ordvale.desktop "$root/usr/share/applications/ordvale.desktop"
python3 resources/make_icon.py --png "$root/usr/share/icons/hicolor"
install -m 644 packaging/linux/org.example.ordvale.metainfo.xml "$root/usr/share/metainfo/"
# The manual page in the words of --help, dated by the changelog so that a rebuild is the same.
(unset DISPLAY WAYLAND_DISPLAY; QT_QPA_PLATFORM=offscreen "$build/src/ordvale" --help) >build/deb/help.txt
SOURCE_DATE_EPOCH=$(date -d "$(sed -n 's/^ -- .*>  //p' packaging/linux/changelog | head -1)" +%s) \
    python3 packaging/linux/make_manpage.py build/deb/help.txt "$version" "$root/usr/share/man"
gzip -9n "$root/usr/share/man/man1/ordvale.1" "$root/usr/share/man/zh_CN/man1/ordvale.1"
cp -r docs/guide "$root/usr/share/doc/ordvale/guide"
install -m 644 packaging/linux/copyright "$root/usr/share/doc/ordvale/copyright"
# RapidJSON (MIT) is compiled into the program: its notice goes with it.
install -m 644 /usr/share/doc/rapidjson-dev/copyright "$root/usr/share/doc/ordvale/copyright.rapidjson"
sed "s/@VERSION@/$version/" packaging/linux/changelog | gzip -9n >"$root/usr/share/doc/ordvale/changelog.gz"
find "$root/usr" -type d -exec chmod 755 {} + && find "$root/usr/share" -type f -exec chmod 644 {} +

# dpkg-shlibdeps reads the package's name from a debian/control of its own.
shlibs=build/deb/shlibs
mkdir -p "$shlibs/debian"
printf 'Source: ordvale\n\nPackage: ordvale\nArchitecture: amd64\n' >"$shlibs/debian/control"
depends=$(cd "$shlibs" && dpkg-shlibdeps -O "$OLDPWD/$root/usr/bin/ordvale" | sed -n 's/^shlibs:Depends=//p')
size=$(du -sk --exclude=DEBIAN "$root" | cut -f1)
sed "s/@VERSION@/$version/; s/@SIZE@/$size/; s/@DEPENDS@/$depends/" packaging/linux/control.in \
    >"$root/DEBIAN/control"

mkdir -p dist
deb=dist/ordvale_${version}_amd64.deb
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
desktop-file-validate "$root/usr/share/applications/ordvale.desktop"
appstreamcli validate --no-net "$root/usr/share/metainfo/org.example.ordvale.metainfo.xml"
for page in "$root/usr/share/man/man1/ordvale.1.gz" "$root/usr/share/man/zh_CN/man1/ordvale.1.gz"; do
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || { echo "FAILED: $page: $warnings"; exit 1; }
done
lintian --fail-on error,warning "$deb"
echo "$deb"

[ "$check" = yes ] || exit 0
# Installed as a user installs it, then run from where it was installed, then removed.
as_root=()
if [ "$(id -u)" -ne 0 ]; then
    as_root=(sudo)
fi
"${as_root[@]}" apt-get install -y -qq "./$deb" >/dev/null
trap '"${as_root[@]}" apt-get remove -y -qq ordvale >/dev/null 2>&1 || true' EXIT
[ "$(command -v ordvale)" = /usr/bin/ordvale ] || { echo "FAILED: ordvale is not /usr/bin/ordvale"; exit 1; }
/usr/bin/ordvale --version | grep -q "电脑Ordvale $version" || { echo "FAILED: --version"; exit 1; }
[ "$(man -w ordvale)" = /usr/share/man/man1/ordvale.1.gz ] || { echo "FAILED: man ordvale"; exit 1; }
[ -f /usr/share/doc/ordvale/guide/README.md ] || { echo "FAILED: the guide is not installed"; exit 1; }
check=$(mktemp -d)
mkdir -p "$check/收件箱"
printf 'doc' >"$check/收件箱/报告.docx"
(unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
 ORDVALE_HOME=$check/home /usr/bin/ordvale sort "$check/收件箱" --move >"$check/out.txt")
[ "$(cat "$check/收件箱/文档/报告.docx")" = doc ] || { cat "$check/out.txt"; echo "FAILED: sort"; exit 1; }
"${as_root[@]}" apt-get remove -y -qq ordvale >/dev/null
[ ! -e /usr/bin/ordvale ] || { echo "FAILED: /usr/bin/ordvale is left after removal"; exit 1; }
rm -rf "$check"
echo "The package installed, ran ordvale --version and a sort from /usr/bin/ordvale, and was removed."
