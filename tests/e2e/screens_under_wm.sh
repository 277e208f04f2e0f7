#!/usr/bin/env bash
# Runs the screens test on X (Xvfb, 1366x768) under openbox, which frames every window with a
# title bar, at the scale factor given.
#   screens_under_wm.sh <screen_tests> <scale>
set -euo pipefail
program="$1"
scale="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cat >"$work/session.sh" <<'SESSION'
#!/usr/bin/env bash
openbox >/dev/null 2>&1 &
for _ in $(seq 50); do  # until openbox manages the screen
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break
    sleep 0.1
done
QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR="$2" "$1"
SESSION
chmod +x "$work/session.sh"
# A window manager on a loaded machine now and then leaves a window unframed for a moment longer
# than the test waits: one more try on a fresh display before the failure counts.
if ! xvfb-run -a -s "-screen 0 1366x768x24" "$work/session.sh" "$program" "$scale"; then
    echo "screens_under_wm: failed once at scale $scale; trying again on a fresh display"
    xvfb-run -a -s "-screen 0 1366x768x24" "$work/session.sh" "$program" "$scale"
fi
