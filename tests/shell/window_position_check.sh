#!/usr/bin/env bash
# The main window under a real window manager (openbox on Xvfb): over several starts the saved
# position does not creep, a first start saves where the frame really is, and a position saved
# off the screen is brought back onto it. Each run ends by SIGTERM, which closes the window the
# orderly way and saves the settings.
set -euo pipefail
program="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$program" "$work/vel-service"

cat >"$work/session.sh" <<'SESSION'
#!/usr/bin/env bash
cd "$1"
openbox >/dev/null 2>&1 &
sleep 1
for i in 1 2 3; do
    ./vel-service >/dev/null 2>&1 &
    app=$!
    for _ in $(seq 100); do  # up to 10 s on a busy machine
        xwininfo -name "ВЕЛ-1.2 Wi-Fi v1.2" >/dev/null 2>&1 && break
        sleep 0.1
    done
    sleep 2.5  # framed, and the frame put where it was saved
    kill -TERM "$app"
    wait "$app" || true
    tr -d '\r' <vel-service.INI | grep -E '^(Top|Left)=' | tr '\n' ' '
    echo
done
SESSION
chmod +x "$work/session.sh"

run() {
    xvfb-run -a -s "-screen 0 1366x768x24" "$work/session.sh" "$work"
}

fail=0
expect() {  # expect <saved before> <every saved line after>
    local before="$1" want="$2"
    printf '%s' "$before" >"$work/vel-service.INI"
    local out
    out="$(run)"
    echo "$out"
    while read -r line; do
        if [ "$line" != "$want" ]; then
            echo "saved '$line', expected '$want' (started from: $(tr '\r\n' '  ' <<<"$before"))"
            fail=1
        fi
    done <<<"$out"
}

expect $'[Main]\r\nTop=300\r\nLeft=200\r\n' "Top=300 Left=200"
expect '' "Top=0 Left=0"
expect $'[Main]\r\nTop=-20\r\nLeft=-1\r\n' "Top=0 Left=0"
# Saved far off the screen: brought onto it (the exact place is the window manager's to refine on
# a busy machine; the window is moved up again when it grows on connecting), then kept there from
# start to start.
printf '[Main]\r\nTop=5000\r\nLeft=5000\r\n' >"$work/vel-service.INI"
out="$(run)"
echo "$out"
if [ "$(sort -u <<<"$out" | wc -l)" != 1 ]; then
    echo "the position moved from start to start"
    fail=1
fi
read -r top left < <(sed -E 's/Top=(-?[0-9]+) Left=(-?[0-9]+).*/\1 \2/' <<<"$(head -1 <<<"$out")")
if ((top < 0 || left < 0 || top > 768 - 67 - 22 || left > 1366 - 485)); then
    echo "saved off the screen: Top=$top Left=$left"
    fail=1
fi
exit $fail
