#!/usr/bin/env bash
# Builds the Debian package the way scripts/package does (its own Release tree of the shipped
# programs), then checks it as a reviewer and an installer would: lintian silent, the files and
# the control fields, the menu entry and the metainfo valid; an install into a scratch root
# whose package database is this system's (dependencies and file clashes checked against what
# is installed), the installed programs run by an ordinary user, the main window tied to its
# menu entry, and a purge that leaves nothing behind; then apt-get install into a clean Debian 12
# root (debootstrap minbase from apt's mirror), where only the declared dependencies are there,
# the programs run and apt-get purge removes every file.
#   check_package.sh <source tree> <package build tree>
# VEL_PACKAGE_CLEAN_ROOT=0 leaves out the clean root (it needs the Debian mirror).
set -euo pipefail
src="$1"
tree="$2"
if [ "$(id -u)" != 0 ]; then
    echo "installing into a scratch root needs root (dpkg --root); skipped"
    exit 77
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"  # the programs run as nobody below

fail() {
    echo "FAIL: $*"
    exit 1
}

PACKAGE_BUILD_DIR="$tree" PACKAGE_OUT="$work/dist" "$src/scripts/package" >"$work/package.log" 2>&1 ||
    { cat "$work/package.log"; fail "scripts/package"; }
deb="$(sed -n 's/^package: //p' "$work/package.log")"
[ -f "$deb" ] || { cat "$work/package.log"; fail "scripts/package did not say where the package is"; }
echo "package: $(basename "$deb")"

# scripts/package already refuses a package with tags; this is the reviewer's own run.
lintian --info --display-info --fail-on error,warning,info "$deb" >"$work/lintian.log" \
    2>"$work/lintian.err" || { cat "$work/lintian.log" "$work/lintian.err"; fail "lintian"; }
grep -v "running with root privileges" "$work/lintian.err" >>"$work/lintian.log" || true
[ ! -s "$work/lintian.log" ] || { cat "$work/lintian.log"; fail "lintian reported tags"; }
echo "lintian: no tags"

# The control fields.
field() { dpkg-deb -f "$deb" "$1"; }
maintainer="$(field Maintainer)"
[[ "$maintainer" =~ \<[a-z.-]+@velservice\.ru\>$ ]] || fail "maintainer: $maintainer"
depends="$(field Depends)"
for lib in libqt6widgets6 libqt6network6 libqt6sql6 libqt6sql6-sqlite qt6-qpa-plugins libc6; do
    grep -q "$lib" <<<"$depends" || fail "dependency not computed: $lib ($depends)"
done
# The extended description: each line indented once (twice shows it preformatted), at most 80
# columns.
description="$(field Description | tail -n +2)"
[ -n "$description" ] || fail "no extended description"
while IFS= read -r line; do
    [ "${#line}" -le 80 ] || fail "description line longer than 80 columns: $line"
    [[ "$line" == " "[^\ ]* ]] || fail "description line not indented once: '$line'"
done <<<"$description"

# The files: the programs, the menu entry and icons, both languages' manual pages (compressed),
# the copyright and the changelog; nothing outside /usr.
dpkg-deb -c "$deb" | awk '{print substr($6, 2)}' >"$work/contents"
for f in /usr/bin/vel-service /usr/bin/vel-cli /usr/bin/vel-sim \
    /usr/share/applications/ru.velservice.VelService.desktop \
    /usr/share/metainfo/ru.velservice.VelService.metainfo.xml \
    /usr/share/icons/hicolor/scalable/apps/vel-service.svg \
    /usr/share/icons/hicolor/48x48/apps/vel-service.png \
    /usr/share/icons/hicolor/256x256/apps/vel-service.png \
    /usr/share/man/man1/vel-service.1.gz /usr/share/man/man1/vel-cli.1.gz \
    /usr/share/man/man1/vel-sim.1.gz /usr/share/man/ru/man1/vel-service.1.gz \
    /usr/share/man/ru/man1/vel-cli.1.gz /usr/share/man/ru/man1/vel-sim.1.gz \
    /usr/share/doc/vel-service/copyright /usr/share/doc/vel-service/changelog.gz; do
    grep -qxF "$f" "$work/contents" || fail "missing from the package: $f"
done
if grep -v '^/usr/' "$work/contents" | grep -vx '/'; then fail "files outside /usr"; fi

x="$work/extracted"
dpkg-deb -x "$deb" "$x"
desktop-file-validate "$x/usr/share/applications/ru.velservice.VelService.desktop"
appstreamcli validate --no-net "$x/usr/share/metainfo/ru.velservice.VelService.metainfo.xml" \
    >/dev/null || fail "metainfo"
zcat "$x/usr/share/doc/vel-service/changelog.gz" >"$work/changelog"
changelog_version="$(dpkg-parsechangelog -l "$work/changelog" -S Version)"
[ "$changelog_version" = "$(field Version)" ] ||
    fail "changelog at $changelog_version, package at $(field Version)"
for page in vel-service vel-cli vel-sim; do
    # The Russian page is Russian and both read without a formatter's complaint.
    zcat "$x/usr/share/man/ru/man1/$page.1.gz" | grep -q '^\.SH ОПИСАНИЕ' ||
        fail "ru/man1/$page.1 is not the Russian page"
    for dir in man1 ru/man1; do
        warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l \
            "$x/usr/share/man/$dir/$page.1.gz" 2>&1 >/dev/null)"
        [ -z "$warnings" ] || fail "$dir/$page.1: $warnings"
    done
done

# A scratch root with this system's package database: dpkg checks the dependencies and file
# clashes against what is really installed, and no other package's triggers run there.
root="$work/root"
admin="$root/var/lib/dpkg"
mkdir -p "$admin/info" "$admin/updates" "$admin/triggers"
awk -v RS= -v ORS='\n\n' '!/^Package: vel-service\n/' /var/lib/dpkg/status >"$admin/status"
for f in /var/lib/dpkg/info/*.list; do
    [ "$(basename "$f")" = vel-service.list ] || cp "$f" "$admin/info/"
done
cp /var/lib/dpkg/diversions /var/lib/dpkg/statoverride "$admin/" 2>/dev/null || true
touch "$admin/available"
# The directories the package shares with installed packages exist there already, as on the
# system itself (dpkg drops a directory from another package's list when it is missing).
dpkg-deb -c "$deb" | awk '$1 ~ /^d/ {print substr($6, 2)}' | sed 's|/$||' | grep . |
    while IFS= read -r dir; do
        if dpkg-query -S "$dir" >/dev/null 2>&1; then echo "$dir"; fi
    done | sort >"$work/shared"
while IFS= read -r dir; do mkdir -p "$root$dir"; done <"$work/shared"
dpkg --root="$root" -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -i"; }
dpkg-query --admindir="$admin" -W -f='${Status}\n' vel-service | grep -qx "install ok installed" ||
    fail "not installed"
echo "installed into a scratch root: $(find "$root/usr" -not -type d | wc -l) files"

# The installed programs, run by an ordinary user: the tool then keeps its files in the home
# folder, as an installed copy must, and writes nothing beside itself.
home="$work/home"
mkdir -p "$home/runtime"
chmod 700 "$home/runtime"
chown -R nobody:nogroup "$home"
as_user() {
    setpriv --reuid=nobody --regid=nogroup --clear-groups \
        env HOME="$home" XDG_RUNTIME_DIR="$home/runtime" "$@"
}
help="$(as_user "$root/usr/bin/vel-cli" --help)" || fail "vel-cli --help"
for words in "Параметры:" "Аргументы:" "Адрес прибора" "Команды:"; do
    grep -qF "$words" <<<"$help" || { echo "$help"; fail "vel-cli --help lacks '$words'"; }
done
if grep -qE "Options:|Arguments:|Usage:" <<<"$help"; then
    echo "$help"
    fail "vel-cli --help has English headings"
fi
as_user "$root/usr/bin/vel-sim" --help >/dev/null || fail "vel-sim --help"

# vel-service --demo on a virtual display: it connects to its simulated device, and its main
# window carries the class the menu entry names (Qt 6.4 gives X11 no desktop-file property; the
# desktop file name is the Wayland app id).
cat >"$work/session.sh" <<'SESSION'
#!/usr/bin/env bash
"$@" >"$RUN_LOG" 2>&1 &
app=$!
for _ in $(seq 150); do  # up to 15 s on a busy machine
    xwininfo -name "ВЕЛ-1.2 Wi-Fi v1.2" >/dev/null 2>&1 && break
    sleep 0.1
done
sleep 1
window="$(xwininfo -name "ВЕЛ-1.2 Wi-Fi v1.2" | sed -n 's/^xwininfo: Window id: \(0x[0-9a-f]*\).*/\1/p')"
if [ -n "$window" ]; then xprop -id "$window" WM_CLASS; else echo "no main window"; fi
kill -TERM "$app"
wait "$app"
echo "exit $?"
SESSION
chmod 755 "$work/session.sh"
export RUN_LOG="$work/run.log"
props="$(xvfb-run -a -s "-ac -screen 0 1366x768x24" "$work/session.sh" \
    setpriv --reuid=nobody --regid=nogroup --clear-groups \
    env HOME="$home" XDG_RUNTIME_DIR="$home/runtime" QT_QPA_PLATFORM=xcb \
    "$root/usr/bin/vel-service" --demo)"
echo "$props"
grep -q "demo device on 127.0.0.1" "$work/run.log" || { cat "$work/run.log"; fail "no demo device"; }
grep -qx "exit 0" <<<"$props" || { cat "$work/run.log"; fail "vel-service did not end cleanly"; }
wm_class="$(sed -n 's/^StartupWMClass=//p' "$root/usr/share/applications/ru.velservice.VelService.desktop")"
[ -n "$wm_class" ] || fail "the menu entry names no StartupWMClass"
grep -E '^WM_CLASS' <<<"$props" | grep -qF "\"$wm_class\"" ||
    fail "window class is not the menu entry's $wm_class"
[ -f "$home/.config/vel-service/vel-service.INI" ] || fail "settings not in the user's folder"

dpkg-query --admindir="$admin" -L vel-service | sed 's|^|'"$root"'|' | sort >"$work/owned"
(find "$root" -path "$admin" -prune -o -not -type d -print | sort) >"$work/present"
extra="$(comm -13 "$work/owned" "$work/present")"
[ -z "$extra" ] || fail "files in the root the package does not own: $extra"

# Purge: no file left, and exactly the shared directories left, empty.
dpkg --root="$root" --purge vel-service >>"$work/dpkg.log" 2>&1 ||
    { cat "$work/dpkg.log"; fail "dpkg --purge"; }
left="$(find "$root" -path "$admin" -prune -o -not -type d -print)"
[ -z "$left" ] || fail "left behind after purge: $left"
find "$root" -mindepth 1 -path "$root/var" -prune -o -type d -print | sed "s|^$root||" | sort \
    >"$work/dirs-left"
diff -u "$work/shared" "$work/dirs-left" ||
    fail "directories after purge differ from those shared with installed packages"
echo "purged: no file left; the $(wc -l <"$work/shared") directories shared with installed" \
    "packages kept, nothing else"

[ "${VEL_PACKAGE_CLEAN_ROOT:-1}" != 0 ] || { echo "clean root: left out (VEL_PACKAGE_CLEAN_ROOT=0)"; exit 0; }

# The clean root. Downloaded packages are kept in the package tree, so a second run fetches
# little; the root itself is made afresh each run.
mirror="$(apt-get indextargets --format '$(REPO_URI) $(RELEASE)' | awk '$2 == "bookworm" {print $1; exit}')"
mirror="${mirror:-http://deb.debian.org/debian/}"
debs="$tree/clean-root-debs"
mkdir -p "$debs"
clean="$work/clean"
debootstrap --variant=minbase --cache-dir="$debs" bookworm "$clean" "$mirror" \
    >"$work/debootstrap.log" 2>&1 || {
    tail -20 "$work/debootstrap.log"
    fail "debootstrap from $mirror (offline? VEL_PACKAGE_CLEAN_ROOT=0 leaves this out)"
}
printf '#!/bin/sh\nexit 101\n' >"$clean/usr/sbin/policy-rc.d"  # no services start in the root
chmod 755 "$clean/usr/sbin/policy-rc.d"
cp "$debs"/*.deb "$clean/var/cache/apt/archives/" 2>/dev/null || true
cp "$deb" "$clean/tmp/"
in_clean() { DEBIAN_FRONTEND=noninteractive chroot "$clean" "$@"; }
{ in_clean apt-get update -qq && in_clean apt-get install -y -qq "./tmp/$(basename "$deb")"; } \
    >"$work/apt.log" 2>&1 || { tail -30 "$work/apt.log"; fail "apt-get install into the clean root"; }
cp -n "$clean"/var/cache/apt/archives/*.deb "$debs/" 2>/dev/null || true
echo "clean root: apt-get install pulled in" \
    "$(grep -c '^Setting up ' "$work/apt.log") packages, vel-service among them"

# As an ordinary user, with /proc of its own (Qt finds its program through it).
mkdir -p "$clean/tmp/home"
chown nobody:nogroup "$clean/tmp/home"
as_user_clean() {
    unshare --mount --pid --fork --mount-proc="$clean/proc" \
        chroot --userspec=nobody:nogroup "$clean" \
        env -i PATH=/usr/bin:/bin HOME=/tmp/home QT_QPA_PLATFORM=offscreen "$@"
}
help="$(as_user_clean vel-cli --help)" || fail "vel-cli --help in the clean root"
grep -qF "Параметры:" <<<"$help" || { echo "$help"; fail "vel-cli --help not Russian in the clean root"; }
as_user_clean vel-sim --help >/dev/null || fail "vel-sim --help in the clean root"
set +e
as_user_clean timeout 6 vel-service --demo >"$work/clean-run.log" 2>&1
rc=$?
set -e
[ "$rc" = 124 ] || { cat "$work/clean-run.log"; fail "vel-service ended early in the clean root ($rc)"; }
grep -q "demo device on 127.0.0.1" "$work/clean-run.log" || {
    cat "$work/clean-run.log"
    fail "no demo device in the clean root"
}
[ -f "$clean/tmp/home/.config/vel-service/vel-service.INI" ] ||
    fail "settings not in the user's folder in the clean root"
echo "clean root: vel-cli --help in Russian, vel-service --demo running on its simulated device"

in_clean dpkg -L vel-service >"$work/clean-owned"
in_clean apt-get purge -y -qq vel-service >>"$work/apt.log" 2>&1 ||
    { tail -20 "$work/apt.log"; fail "apt-get purge in the clean root"; }
kept=0
while IFS= read -r path; do
    [ -e "$clean$path" ] || continue
    [ -d "$clean$path" ] || fail "left after purge: $path"
    in_clean dpkg -S "$path" >/dev/null 2>&1 || fail "directory left that no package owns: $path"
    kept=$((kept + 1))
done <"$work/clean-owned"
echo "clean root: apt-get purge removed the package's $(wc -l <"$work/clean-owned") paths but" \
    "$kept directories other packages own"
