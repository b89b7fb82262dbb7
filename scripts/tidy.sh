#!/usr/bin/env bash
# clang-tidy (the root .clang-tidy) over the project's own sources.
#   scripts/tidy.sh [-b BUILD]... [FOLDER...]
# Each BUILD's compile_commands.json adds the files the ones before it lack (the bench
# sources come from a build configured with QILFEN_BENCH). FOLDER... limits the run to
# those folders. Exits 1 when there is a finding.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
builds=()
while [ $# -gt 0 ] && [ "$1" = -b ]; do
  builds+=("$2")
  shift 2
done
[ ${#builds[@]} -gt 0 ] || builds=(build)
folders=("$@")
[ ${#folders[@]} -gt 0 ] || folders=(core settings serial shell tools bench tests)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$work/compile_commands.json" "${builds[@]}" <<'PY'
import json, os, sys
seen, merged = set(), []
for build in sys.argv[2:]:
    path = os.path.join(build, "compile_commands.json")
    if not os.path.exists(path):
        continue
    for entry in json.load(open(path)):
        name = os.path.join(entry["directory"], entry["file"])
        if name not in seen:
            seen.add(name)
            merged.append(entry)
if not merged:
    sys.exit("tidy: no compile_commands.json in " + " ".join(sys.argv[2:]) + " (build first)")
json.dump(merged, open(sys.argv[1], "w"))
PY

# Only the project's translation units; moc and uic output lives in *_autogen folders.
alt=$(printf '|%s' "${folders[@]}")
alt=${alt:1}
regex="^$root/($alt)/[A-Za-z0-9_/]*\\.cpp\$"
sources=$(python3 -c 'import json, re, sys
rx = re.compile(sys.argv[2])
print(sum(1 for e in json.load(open(sys.argv[1])) if rx.search(e["file"])))' \
  "$work/compile_commands.json" "$regex")
if [ "$sources" -eq 0 ]; then
  echo "tidy: no source in ${folders[*]} is in the compile commands" >&2
  exit 2
fi
run-clang-tidy -quiet -p "$work" -j "${JOBS:-$(nproc)}" "$regex" >"$work/out" 2>&1 || true
# One line per finding, each once (a header's finding comes from every file that includes it).
# A header outside the folders asked for is reported by its own folder's run.
findings=$(sed 's/\x1b\[[0-9;]*m//g' "$work/out" | grep -E "^$root/($alt)/.*: (warning|error): " | sort -u || true)
if [ -n "$findings" ]; then
  echo "$findings" | sed "s|^$root/||"
  echo "tidy: $(echo "$findings" | wc -l) finding(s) in ${folders[*]}" >&2
  exit 1
fi
echo "tidy: no findings in ${folders[*]}"
