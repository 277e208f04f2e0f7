#!/usr/bin/env bash
# Builds the Debian package from a build tree, then checks it as an installer would see it:
# the files, the menu entry and the metainfo validated, the dependencies computed, and the
# installed program starting.
set -euo pipefail
build="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || {
    cat "$work/cpack.log"
    exit 1
}
deb="$(ls "$work"/out/*.deb)"
echo "package: $(basename "$deb")"

root="$work/root"
dpkg-deb -x "$deb" "$root"
for f in usr/bin/vel-service usr/bin/vel-cli usr/bin/vel-sim \
    usr/share/applications/ru.velservice.VelService.desktop \
    usr/share/metainfo/ru.velservice.VelService.metainfo.xml \
    usr/share/icons/hicolor/scalable/apps/vel-service.svg \
    usr/share/icons/hicolor/48x48/apps/vel-service.png \
    usr/share/icons/hicolor/256x256/apps/vel-service.png \
    usr/share/man/man1/vel-service.1 usr/share/man/man1/vel-cli.1 usr/share/man/man1/vel-sim.1; do
    [ -e "$root/$f" ] || { echo "missing from the package: $f"; exit 1; }
done

desktop-file-validate "$root/usr/share/applications/ru.velservice.VelService.desktop"
appstreamcli validate --no-net "$root/usr/share/metainfo/ru.velservice.VelService.metainfo.xml"

depends="$(dpkg-deb -f "$deb" Depends)"
echo "depends: $depends"
for lib in libqt6widgets6 libqt6network6 qt6-qpa-plugins libc6; do
    grep -q "$lib" <<<"$depends" || { echo "dependency not computed: $lib"; exit 1; }
done

# The installed programs run: their help, and the tool itself against its simulated device.
"$root/usr/bin/vel-cli" --help >/dev/null
"$root/usr/bin/vel-sim" --help >/dev/null
export QT_QPA_PLATFORM=offscreen HOME="$work/home"
mkdir -p "$HOME"
set +e
timeout 4 "$root/usr/bin/vel-service" --demo >"$work/run.log" 2>&1
rc=$?
set -e
if [ "$rc" != 124 ]; then
    echo "vel-service ended early (exit $rc):"
    cat "$work/run.log"
    exit 1
fi
grep -q "demo device on 127.0.0.1" "$work/run.log"
echo "package checked"
