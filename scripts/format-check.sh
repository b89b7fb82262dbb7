#!/usr/bin/env bash
# make format-check: every tracked .cpp and .h (the fuzz corpora aside) as the committed
# .clang-format wants it; lists the files that differ and changes none.
# make format: the same files rewritten in place (scripts/format-check.sh --fix).
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files -- '*.cpp' '*.h' ':!:tests/fuzz/corpus/**' ':!:tests/fuzz/regressions/**')
if [ "${1:-}" = --fix ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
mapfile -t bad < <(printf '%s\0' "${files[@]}" | xargs -0 -P "$(nproc)" -n 8 sh -c \
  'for f; do clang-format --dry-run -Werror "$f" >/dev/null 2>&1 || echo "$f"; done' sh | sort)
if [ ${#bad[@]} -gt 0 ]; then
  printf '%s\n' "${bad[@]}"
  echo "format-check: ${#bad[@]} of ${#files[@]} files differ from .clang-format (make format rewrites them)" >&2
  exit 1
fi
echo "format-check: ${#files[@]} files as .clang-format wants them"
