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
    sleep 1.5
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
expect $'[Main]\r\nTop=5000\r\nLeft=5000\r\n' "Top=526 Left=883"
exit $fail
