#!/usr/bin/env bash
# Starts qilfen from its run folder: bash scripts/run.sh <builddir>
# The run folder <builddir>/run holds the program's Qilfen.ini (written with the defaults
# when it is missing) and is the current directory the program starts in.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
case "$build" in /*) ;; *) build="$root/$build" ;; esac

binary="$build/qilfen"
[ -x "$binary" ] || binary="$build/shell/qilfen"
if [ ! -x "$binary" ]; then
  echo "run.sh: no qilfen program in $build (build it first: make build)" >&2
  exit 1
fi

run="$build/run"
mkdir -p "$run"
if [ ! -f "$run/Qilfen.ini" ]; then
  printf '%s\r\n' \
    '[Terminal Setting]' \
    'Comm Port=1' \
    'Baud=24' \
    'Parity=n' \
    'Stop Bits=1' \
    'Data Bits=8' \
    'Modem Initial Sequence=ATZ' \
    '' \
    '[Dialing]' \
    'DialStart=ATDT' \
    'PhoneNumber=555-0100' >"$run/Qilfen.ini"
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "run.sh: no display (DISPLAY or WAYLAND_DISPLAY is not set)" >&2
  exit 1
fi

cd "$run"
exec "$binary"
