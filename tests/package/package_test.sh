#!/usr/bin/env bash
# Builds the Debian package from a build tree, installs it and starts the
# installed program on its own X server (Xvfb with a window manager).
#   tests/package/package_test.sh BUILD_DIR
# The package is unpacked into a scratch root. Only with CI=true and as root
# is it really installed with apt-get (which resolves its Depends) and
# removed again afterwards.
set -euo pipefail
build=$(realpath "$1")

work=$(mktemp -d)
pids=()
system_install=false
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  if $system_install; then
    DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq --purge codalba > "$work/remove.log" 2>&1 ||
      { cat "$work/remove.log" >&2; echo "FAIL: could not remove the package" >&2; }
  fi
  rm -rf "$work"
}
trap cleanup EXIT
source "$(dirname "$0")/../support/x11_session.sh"

# --- Build the package ------------------------------------------------------
# Its own output folder, so that the staging area is ours alone.
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" > "$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack failed"; }
debs=("$work"/package/codalba_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one codalba_*.deb, found: ${debs[*]}"
deb=${debs[0]}
echo "package $(basename "$deb")"

[ "$(dpkg-deb -f "$deb" Package)" = codalba ] || fail "package name: $(dpkg-deb -f "$deb" Package)"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# Package names in Depends, without versions; alternatives count as listed.
depends_names=" $(tr ',|' '\n\n' <<< "$depends" | sed 's/(.*//; s/:.*//; s/ //g' | grep -v '^$' | tr '\n' ' ')"
depends_on() { [[ $depends_names == *" $1 "* ]]; }

# Exactly the programs with their manual pages, the menu entry, the icon, the
# AppStream metadata, Debian's copyright and changelog, the README that F1
# opens with its picture and the example day the Giornata tab starts with;
# root-owned.
expected_files="./usr/bin/codalba
./usr/bin/codalba-batch
./usr/share/applications/codalba.desktop
./usr/share/codalba/casello-feriale.tsv
./usr/share/doc/codalba/README.md
./usr/share/doc/codalba/changelog.gz
./usr/share/doc/codalba/copyright
./usr/share/doc/codalba/docs/animazione.png
./usr/share/icons/hicolor/scalable/apps/codalba.svg
./usr/share/man/man1/codalba-batch.1.gz
./usr/share/man/man1/codalba.1.gz
./usr/share/metainfo/org.codalba.codalba.metainfo.xml"
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | LC_ALL=C sort)
[ "$files" = "$expected_files" ] || fail "package files:"$'\n'"$files"
dpkg-deb -c "$deb" | awk '$2 != "root/root" { bad = 1; print } END { exit bad }' || fail "files not owned by root"

# --- What Debian and AppStream check -------------------------------------------
mkdir "$work/contents"
dpkg-deb -x "$deb" "$work/contents"
# The maintainer is set in one place, the CMake cache, and signs the changelog.
maintainer=$(sed -n 's/^CODALBA_MAINTAINER:STRING=//p' "$build/CMakeCache.txt")
[ -n "$maintainer" ] || fail "CODALBA_MAINTAINER is not in $build/CMakeCache.txt"
[ "$(dpkg-deb -f "$deb" Maintainer)" = "$maintainer" ] ||
  fail "Maintainer: $(dpkg-deb -f "$deb" Maintainer), CODALBA_MAINTAINER: $maintainer"
gunzip -c "$work/contents/usr/share/doc/codalba/changelog.gz" > "$work/changelog"
head -n 1 "$work/changelog" | grep -q "^codalba ($(dpkg-deb -f "$deb" Version)) " ||
  fail "the changelog's first entry is not this version: $(head -n 1 "$work/changelog")"
grep -q "^ -- $maintainer  " "$work/changelog" || fail "the changelog is not signed by $maintainer"
for program in "$work"/contents/usr/bin/*; do
  man_page="$work/contents/usr/share/man/man1/$(basename "$program").1.gz"
  [ -f "$man_page" ] || fail "$(basename "$program") has no manual page"
  man --warnings -E UTF-8 -l -Tutf8 -Z "$man_page" 2>&1 > /dev/null | grep . && fail "$(basename "$man_page") has errors"
done
if command -v lintian > /dev/null; then
  # Errors and warnings fail; what is left is shown.
  lintian --display-info --fail-on error,warning "$deb" > "$work/lintian.log" 2>&1 || { cat "$work/lintian.log"; fail "lintian"; }
  echo "lintian: no error or warning; notes:"
  grep '^I: ' "$work/lintian.log" || echo "  none"
else
  echo "lintian is not installed: not run"
fi
if command -v appstreamcli > /dev/null; then
  # The whole tree, so that the metadata is checked against the menu entry it launches.
  appstreamcli validate-tree --no-net "$work/contents" > "$work/appstream.log" 2>&1 ||
    { cat "$work/appstream.log"; fail "appstreamcli validate-tree"; }
  appstreamcli validate --no-net "$work/contents/usr/share/metainfo/org.codalba.codalba.metainfo.xml" \
    > "$work/appstream.log" 2>&1 || { cat "$work/appstream.log"; fail "appstreamcli validate"; }
  echo "appstreamcli: valid"
else
  echo "appstreamcli is not installed: not run"
fi

# The window's sizes were made for an Arial-metric font.
depends_on fonts-liberation2 || fail "fonts-liberation2 is not in Depends"

# Every library the program links, and every plugin it loads at run time
# (the X11 platform, the SVG icon), must come with a package in Depends.
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2> /dev/null)
owner() {  # package that holds this architecture's library or plugin $1
  dpkg -S "*/$multiarch/$1" 2> /dev/null | head -n 1 | cut -d: -f1
}
needed=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/bin/codalba > "$work/codalba.bin" &&
  readelf -d "$work/codalba.bin" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
[ -n "$needed" ] || fail "no linked libraries found in the program"
for file in $needed qt6/plugins/platforms/libqxcb.so qt6/plugins/iconengines/libqsvgicon.so; do
  package=$(owner "$file")
  [ -n "$package" ] || fail "no package on this machine holds $file (run scripts/setup.sh test)"
  depends_on "$package" || fail "$file comes from $package, which Depends does not name"
done

# --- Install it ---------------------------------------------------------------
if [ "${CI:-}" = true ] && [ "$(id -u)" -eq 0 ]; then
  dpkg-query -W -f='${Status}' codalba 2> /dev/null | grep -q 'install ok installed' &&
    fail "codalba is already installed on this machine; not touching it"
  system_install=true
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$deb" > "$work/install.log" 2>&1 ||
    { cat "$work/install.log"; fail "apt-get install failed"; }
  root=/
  [ "$(command -v codalba)" = /usr/bin/codalba ] || fail "codalba is not on PATH as /usr/bin/codalba"
  echo "installed with apt-get"
else
  mkdir "$work/root"
  dpkg-deb -x "$deb" "$work/root"
  root=$work/root
  # What apt-get would have brought in must be here for the program to start.
  for package in $depends_names; do
    dpkg-query -W -f='${Status}' "$package" 2> /dev/null | grep -q 'install ok installed' ||
      fail "$package (in Depends) is not installed on this machine (run scripts/setup.sh test)"
  done
  echo "unpacked into $root"
fi

program=$root/usr/bin/codalba
desktop=$root/usr/share/applications/codalba.desktop
icon=$root/usr/share/icons/hicolor/scalable/apps/codalba.svg
[ -x "$program" ] || fail "$program is not executable"
[ -f "$desktop" ] || fail "missing $desktop"
[ -f "$icon" ] || fail "missing $icon"
"$root/usr/bin/codalba-batch" --lambda 15 --service-time 2 --vehicles 100 --seed 1 > "$work/batch.log" 2>&1 ||
  { cat "$work/batch.log"; fail "the installed codalba-batch does not run"; }

# --- The menu entry and the icon ----------------------------------------------
desktop-file-validate "$desktop" > "$work/validate.log" 2>&1 || { cat "$work/validate.log"; fail "invalid .desktop entry"; }
grep -v ': hint: ' "$work/validate.log" && fail "desktop-file-validate warns"
entry() { sed -n "s/^$1=//p" "$desktop"; }
[ "$(entry Type)" = Application ] || fail "Type=$(entry Type)"
[ "$(entry Name)" = Codalba ] || fail "Name=$(entry Name)"
[ "$(entry Exec)" = codalba ] || fail "Exec=$(entry Exec): the installed program is codalba"
[ "$(entry Icon)" = codalba ] || fail "Icon=$(entry Icon): the installed icon is codalba.svg"
[ "$(entry Terminal)" = false ] || fail "Terminal=$(entry Terminal)"
categories=";$(entry Categories)"
[[ $categories == *";Education;"* && $categories == *";Science;"* ]] || fail "Categories=$(entry Categories)"
python3 - "$icon" << 'EOF' || fail "the icon is not a usable SVG"
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
assert root.tag == "{http://www.w3.org/2000/svg}svg", root.tag
x, y, w, h = (float(v) for v in root.get("viewBox").split())
assert w == h and w > 0, "square viewBox expected"
assert len(list(root.iter())) > 5, "empty drawing"
EOF

# --- Start the installed program ----------------------------------------------
start_x11
# From an unrelated folder, as the desktop menu would start it.
start_program "$program"

# The taskbar matches the window to the menu entry by its class, and shows
# the icon the window carries.
wm_class=$(xprop -id "$window" WM_CLASS)
[[ $wm_class == *"\"$(entry StartupWMClass)\""* ]] || fail "window class $wm_class, menu entry expects $(entry StartupWMClass)"
wait_for 50 sh -c "xprop -id $window -notype 32c _NET_WM_ICON | grep -q '= 16, 16,'" ||
  fail "the window carries no 16x16 icon: $(xprop -id "$window" -notype 32c _NET_WM_ICON | cut -c 1-80)"
icon_sizes=$(xprop -id "$window" -notype 32c _NET_WM_ICON | tr -d ' ' | awk -F'[=,]' '{
  i = 2; while (i < NF) { w = $i; h = $(i + 1); printf "%sx%s ", w, h; i += 2 + w * h } }')
echo "window icon sizes: $icon_sizes"
# A blank icon would mean the SVG did not render: the 16x16 one must have
# opaque pixels of more than one colour.
xprop -id "$window" -notype 32c _NET_WM_ICON | tr -d ' ' | awk -F'[=,]' '{
  for (i = 4; i < 4 + 256; ++i) if ($i >= 4278190080) seen[$i] = 1
  n = 0; for (c in seen) ++n; exit n < 3 }' || fail "the 16x16 window icon is blank"

close_program

if $system_install; then
  DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq --purge codalba > "$work/remove.log" 2>&1 ||
    { cat "$work/remove.log"; fail "apt-get remove failed"; }
  system_install=false
  for file in $expected_files; do
    [ ! -e "/${file#./}" ] || fail "/${file#./} is left after removal"
  done
  echo "removed"
fi
echo "PASS: packaged, installed, started, closed with exit code 0"
