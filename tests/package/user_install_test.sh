#!/usr/bin/env bash
# The per-user install of `make run` and `make uninstall` in a scratch home: the
# bundles and the app land where hosts and desktops look, a bundle of the old name
# with a blank goes, and removal leaves the home as it was before.
# usage: user_install_test.sh SOURCE_DIR BUILD_DIR WORK_DIR
set -euo pipefail
src=$(cd "$1" && pwd) build=$(cd "$2" && pwd) work=$3
fail() { echo "FAIL: $*" >&2; exit 1; }
rm -rf "$work" && mkdir -p "$work/home/.lv2/orvella lumen.lv2" "$work/home/.config/keep"
export HOME="$work/home"
cd "$work"
touch "$HOME/.lv2/orvella lumen.lv2/manifest.ttl" "$HOME/.config/keep/file"
snapshot() { (cd "$HOME" && find . -mindepth 1 | sort); }
before=$(snapshot | grep -v 'orvella lumen.lv2')

"$src/scripts/install-plugins.sh" "$build" >install.log 2>&1 || { cat install.log; fail "install failed"; }
for f in .vst3/orvella-lumen.vst3/Contents/x86_64-linux/orvella-lumen.so .lv2/orvella-lumen.lv2/manifest.ttl \
    .lv2/orvella-lumen.lv2/dsp.ttl .local/bin/orvella-lumen .local/bin/orvella-render \
    .local/share/applications/orvella-lumen.desktop .local/share/icons/hicolor/scalable/apps/orvella-lumen.svg \
    .local/share/man/man1/orvella-lumen.1 .local/share/man/man1/orvella-render.1; do
    [[ -e "$HOME/$f" ]] || fail "not installed: ~/$f"
done
[[ ! -e "$HOME/.lv2/orvella lumen.lv2" ]] || fail "the bundle of the old name is still there"
grep -q "^Exec=\"$HOME/.local/bin/orvella-lumen\"$" "$HOME/.local/share/applications/orvella-lumen.desktop" ||
    fail "the desktop entry does not name the installed app"
listed=$(LV2_PATH="$HOME/.lv2" lv2ls)
grep -q orvella-lumen <<<"$listed" || fail "lv2ls does not see the installed bundle"

# Installing again replaces the first install; one uninstall then removes everything.
"$src/scripts/install-plugins.sh" "$build" >>install.log 2>&1 || fail "second install failed"
(cd "$src" && make -s uninstall BUILD_DIR="$build") >uninstall.log 2>&1 || { cat uninstall.log; fail "make uninstall failed"; }
diff <(echo "$before") <(snapshot) || fail "make uninstall left the home different from before (< before, > after)"
again=$(cd "$src" && make -s uninstall BUILD_DIR="$build")
grep -q "not installed" <<<"$again" || fail "a second uninstall should say there is nothing"
echo "per-user install and make uninstall: nothing left behind"
