#!/usr/bin/env bash
# make run: bash scripts/run.sh <builddir> [telnet]
# The second route (make run ROUTE=telnet): the demo board served by qilfen-board on a TCP
# port, and qilfen on it as a telnet board, without the modem.
# Starts the modem emulator with its demo board on 555-0100, points Com1 of the run folder's
# Qilfen.ini (<builddir>/run) at it, runs qilfen there and stops the emulator when the
# window closes. Only the keys "Ports"/"Com1" and "Dialing"/"PhoneNumber" are set; the
# rest of an existing Qilfen.ini stays as the user left it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
route=${2:-${ROUTE:-modem}}
case "$build" in /*) ;; *) build="$root/$build" ;; esac

binary="$build/qilfen"
[ -x "$binary" ] || binary="$build/shell/qilfen"
modem="$build/tools/modem/qilfen-modem"
for program in "$binary" "$modem"; do
  if [ ! -x "$program" ]; then
    echo "run.sh: $program is missing (build first: make build)" >&2
    exit 1
  fi
done

if [ -z "${DISPLAY:-}" ]; then
  echo "run.sh: no display: DISPLAY is not set, so Qilfen's window cannot be shown." >&2
  echo "        Run it from a desktop session (an X display, or XWayland)." >&2
  exit 1
fi

run="$build/run"
mkdir -p "$run"

if [ "$route" = telnet ]; then
  board="$build/tools/modem/qilfen-board"
  [ -x "$board" ] || { echo "run.sh: $board is missing (build first: make build)" >&2; exit 1; }
  "$board" --port 0 >"$run/board.out" 2>"$run/board.err" &
  board_pid=$!
  trap 'kill "$board_pid" 2>/dev/null || true; wait "$board_pid" 2>/dev/null || true' EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  for _ in $(seq 100); do
    grep -q '^qilfen-board: ' "$run/board.out" 2>/dev/null && break
    sleep 0.05
  done
  address=$(sed -n 's/^qilfen-board: //p' "$run/board.out")
  if [ -z "$address" ]; then
    echo "run.sh: the board did not start:" >&2
    cat "$run/board.err" >&2
    exit 1
  fi
  echo "run.sh: demo board on telnet://$address"
  cd "$run"
  status=0
  "$binary" "telnet://$address" || status=$?
  exit "$status"
fi
link="$run/modem"
number=555-0100

"$modem" --dial "$number=demo" --link "$link" >"$run/modem.out" 2>"$run/modem.err" &
modem_pid=$!
stop_modem() {
  kill "$modem_pid" 2>/dev/null || true
  wait "$modem_pid" 2>/dev/null || true
}
trap stop_modem EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The emulator prints its device once the link is in place.
for _ in $(seq 100); do
  grep -q '^qilfen-modem: ' "$run/modem.out" 2>/dev/null && break
  if ! kill -0 "$modem_pid" 2>/dev/null; then
    echo "run.sh: the modem emulator did not start:" >&2
    cat "$run/modem.err" >&2
    exit 1
  fi
  sleep 0.05
done
if ! grep -q '^qilfen-modem: ' "$run/modem.out"; then
  echo "run.sh: the modem emulator gave no device" >&2
  exit 1
fi

# Sets the two keys in place, keeping every other line and the file's own line ends
# (a new file gets CR LF); written to a temporary file that replaces the old one.
python3 - "$run/Qilfen.ini" "$link" "$number" <<'EOF'
import os, sys

path, link, number = sys.argv[1:4]
try:
    text = open(path, "rb").read().decode("latin-1")
except FileNotFoundError:
    text = ""
newline = "\n" if ("\n" in text and "\r\n" not in text) else "\r\n"
lines = text.splitlines()

def set_key(section, key, value):
    start = None
    for i, line in enumerate(lines):
        s = line.strip()
        if s.startswith("[") and s.endswith("]"):
            if start is not None:
                break
            if s[1:-1].strip().lower() == section.lower():
                start = i
        elif start is not None and "=" in s and s.split("=", 1)[0].strip().lower() == key.lower():
            lines[i] = key + "=" + value
            return
    if start is None:
        if lines and lines[-1].strip():
            lines.append("")
        lines.extend(["[" + section + "]", key + "=" + value])
        return
    end = start + 1  # after the section's last non-blank line
    for i in range(start + 1, len(lines)):
        s = lines[i].strip()
        if s.startswith("[") and s.endswith("]"):
            break
        if s:
            end = i + 1
    lines.insert(end, key + "=" + value)

set_key("Ports", "Com1", link)
set_key("Dialing", "PhoneNumber", number)
tmp = path + ".tmp"
with open(tmp, "wb") as f:
    f.write((newline.join(lines) + newline).encode("latin-1"))
os.replace(tmp, path)
EOF

echo "run.sh: demo modem on $(sed -n 's/^qilfen-modem: //p' "$run/modem.out") (Com1 = $link)"
echo "run.sh: choose Communication > Dial ..., OK: the number $number is the demo board"
cd "$run"
status=0
"$binary" || status=$?
exit "$status"
