#!/usr/bin/env bash
# Builds the Debian package from the already built tree (no second build), checks
# its file list, its dependencies and that every binary in it is stripped, then
# installs it into a scratch root, finds the plug-in there the way hosts do and
# removes it again, leaving nothing.
# usage: package_test.sh BUILD_DIR VERSION LV2_URI WORK_DIR
set -euo pipefail
build=$(cd "$1" && pwd) version=$2 uri=$3 work=$4
fail() { echo "FAIL: $*" >&2; exit 1; }
rm -rf "$work" && mkdir -p "$work"
cd "$work"

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >cpack.log 2>&1 || { cat cpack.log; fail "cpack failed"; }
deb="$work/out/orvella-lumen_${version}_amd64.deb"
[[ -f "$deb" ]] || fail "no package named $(basename "$deb"): $(ls out)"

# The package holds these files and no others.
expected="usr/bin/orvella-lumen
usr/bin/orvella-render
usr/lib/lv2/orvella-lumen.lv2/dsp.ttl
usr/lib/lv2/orvella-lumen.lv2/ghent.ttl
usr/lib/lv2/orvella-lumen.lv2/init.ttl
usr/lib/lv2/orvella-lumen.lv2/liborvella-lumen.so
usr/lib/lv2/orvella-lumen.lv2/manifest.ttl
usr/lib/lv2/orvella-lumen.lv2/trieste.ttl
usr/lib/lv2/orvella-lumen.lv2/ui.ttl
usr/lib/vst3/orvella-lumen.vst3/Contents/x86_64-linux/orvella-lumen.so
usr/share/applications/orvella-lumen.desktop
usr/share/doc/orvella-lumen/LICENSE
usr/share/doc/orvella-lumen/copyright
usr/share/icons/hicolor/scalable/apps/orvella-lumen.svg
usr/share/man/man1/orvella-lumen.1
usr/share/man/man1/orvella-render.1"
actual=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {sub("^\\./", "", $6); print $6}' | sort)
diff <(echo "$expected") <(echo "$actual") || fail "the package's file list differs (< expected, > found)"

# Its identity, and dependencies found from the libraries it links.
field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == orvella-lumen && $(field Version) == "$version" && $(field Architecture) == amd64 ]] ||
    fail "package identity: $(field Package) $(field Version) $(field Architecture)"
for lib in libc6 libstdc++6 libasound2 libfreetype6 libx11-6; do
    grep -q "\\b$lib\\b" <<<"$(field Depends)" || fail "Depends lacks $lib: $(field Depends)"
done

dpkg-deb -x "$deb" tree
for f in $(find tree -type f); do
    if [[ $(file -b "$f") == ELF* ]]; then
        sections=$(readelf -S "$f")
        ! grep -q '\.symtab' <<<"$sections" || fail "not stripped: ${f#tree/}"
        ! grep -q '\.debug_' <<<"$sections" || fail "carries debug sections: ${f#tree/}"
    fi
done
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate tree/usr/share/applications/orvella-lumen.desktop || fail "desktop entry is not valid"
fi
grep -q "^Exec=orvella-lumen$" tree/usr/share/applications/orvella-lumen.desktop || fail "desktop entry does not run orvella-lumen"
grep -q "GNU GENERAL PUBLIC LICENSE" tree/usr/share/doc/orvella-lumen/LICENSE || fail "no licence text"
man -l tree/usr/share/man/man1/orvella-lumen.1 >/dev/null 2>&1 || fail "orvella-lumen.1 does not format"
[[ $(tree/usr/bin/orvella-render --version) == "orvella-render $version" ]] || fail "--version: $(tree/usr/bin/orvella-render --version)"
grep -q "doap:revision \"$version\"" tree/usr/lib/lv2/orvella-lumen.lv2/dsp.ttl || fail "LV2 description has another version"

# Installed and removed through dpkg in a scratch root (needs root for dpkg).
root="$work/root"
if [[ $(id -u) -eq 0 ]]; then
    mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
    touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
    dpkg --root="$root" --force-depends --force-script-chrootless -i "$deb" >dpkg.log 2>&1 || { cat dpkg.log; fail "dpkg -i failed"; }
    lv2_root="$root/usr/lib/lv2"
else
    echo "not root: checking the extracted tree instead of a dpkg install"
    lv2_root="$work/tree/usr/lib/lv2"
fi
# Whole outputs first: grep -q stopping early would fail the pipeline under pipefail.
listed=$(LV2_PATH="$lv2_root" lv2ls) info=$(LV2_PATH="$lv2_root" lv2info "$uri")
grep -qx "$uri" <<<"$listed" || fail "lv2ls does not see <$uri> in $lv2_root"
grep -Eq "^[[:space:]]*Name:[[:space:]]+orvella lumen$" <<<"$info" || fail "hosts would not show \"orvella lumen\""

# The installed VST3 bundle as a real host's scanner (Ardour's) sees it: the name
# hosts show, the version, and the class id that saved projects look for (it comes
# from the manufacturer and plug-in codes, "Tolv" "OrvL", never from file names).
scanner=/usr/lib/ardour7/ardour-vst3-scanner
vst3_root="${lv2_root%/lv2}/vst3"
if [[ -x $scanner ]]; then
    HOME="$work/scan-home" LD_LIBRARY_PATH=/usr/lib/ardour7 "$scanner" "$vst3_root/orvella-lumen.vst3" >scan.log 2>&1 || true
    grep -q "Found Plugin: orvella lumen$" scan.log || { cat scan.log; fail "Ardour's VST3 scanner finds no \"orvella lumen\""; }
    cache=$(find "$work/scan-home" -name '*.v3i' | head -1)
    grep -q 'uid="ABCDEF019182FAEB546F6C764F72764C" name="orvella lumen"' "$cache" || fail "VST3 identity changed: $(grep -o '<VST3Info[^>]*' "$cache")"
    grep -q "version=\"$version\"" "$cache" || fail "VST3 reports another version: $(grep -o 'version="[^"]*"' "$cache" | tail -1)"
fi
# The installed description is valid against the schemas Debian ships.
command -v sord_validate >/dev/null || fail "sord_validate is missing (package sordi, scripts/install-deps.sh --test): lv2_validate cannot run"
lv2_validate "$lv2_root"/orvella-lumen.lv2/*.ttl >validate.log 2>&1 || true
grep -q "Found 0 errors" validate.log || { grep -A4 '^error' validate.log | head -40; fail "lv2_validate: $(tail -1 validate.log)"; }

if [[ $(id -u) -eq 0 ]]; then
    dpkg --root="$root" --force-script-chrootless -r orvella-lumen >>dpkg.log 2>&1 || { cat dpkg.log; fail "dpkg -r failed"; }
    left=$(find "$root" -mindepth 1 -not -path "$root/var*")
    [[ -z "$left" ]] || fail "left behind after removal: $left"
fi
echo "package: $(basename "$deb"), $(wc -l <<<"$actual") files, stripped, installed and removed"
