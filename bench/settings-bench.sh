#!/usr/bin/env bash
# Benchmark of the settings files on the headless conversion: OrvexLink converts
# samples/request-animals.txt (both runs of the stand-in ISO application) for a demo herd of 100
# animals, first with plain settings files and then with large ones: a 50 MB text value and a
# binary value of 20,000 "hex:" continuation lines in unrelated keys of both registry files, and
# a 55 MB unrelated section in "link.ini". The wall time of each conversion is shown (fastest of
# three); the large files should add little, since each file is parsed once per version.
#
# Usage: bench/settings-bench.sh [--build DIR] [--work DIR]   (build default: $ORVEX_BUILD_DIR or build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${ORVEX_BUILD_DIR:-build}
work=
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "settings-bench: unknown argument $1" >&2; exit 2 ;;
  esac
done
[ -n "$work" ] || work=$(mktemp -d "${TMPDIR:-/tmp}/orvex-settings-bench.XXXXXX")
cmake --build "$build" --target OrvexLink herd-iso herd-demo >/dev/null
bin=$(realpath "$build/bin")
request=$(realpath samples/request-animals.txt)

# Makes program folder $1; with "large" as $2 the settings files get the large unrelated parts.
make_folder() {
  local app=$1 kind=$2
  rm -rf "$app"; mkdir -p "$app/registry"
  cp "$bin/OrvexLink" "$bin/herd-iso" "$app/"
  ORVEX_REGISTRY_DIR="$app/registry" "$bin/herd-demo" --database "$app/herd.db" --animals 100 --days 365 \
    --end-date 2026-12-15 --iso-application "$app/herd-iso" >/dev/null
  if [ "$kind" = large ]; then
    python3 - "$app" <<'PY'
import sys
app = sys.argv[1]
big = 'x' * (50 * 1024 * 1024)
hexlines = ',\\\r\n  '.join(','.join(['ab'] * 25) for _ in range(20000))
for name, root in (('machine.reg', 'HKEY_LOCAL_MACHINE'), ('user.reg', 'HKEY_CURRENT_USER')):
    path = f'{app}/registry/{name}'
    try:
        text = open(path, encoding='utf-8').read()
    except FileNotFoundError:
        text = 'Windows Registry Editor Version 5.00\r\n'
    text += f'\r\n[{root}\\Software\\Unrelated]\r\n"Blob"="{big}"\r\n"Wrapped"=hex:{hexlines}\r\n'
    open(path, 'w', encoding='utf-8', newline='').write(text)
line = 'Key%07d=' + 'y' * 40 + '\r\n'
with open(f'{app}/link.ini', 'w', newline='') as f:
    f.write('[Unrelated]\r\n')
    f.write(''.join(line % i for i in range(1150000)))
    f.write('[Settings]\r\nHerdNo=5-1234\r\n')
PY
  fi
}

run() {
  local app=$1 best=
  for _ in 1 2 3; do
    rm -f "$app/answer.txt"
    local start end
    start=$(date +%s.%N)
    ORVEX_REGISTRY_DIR="$app/registry" "$app/OrvexLink" -f "$request" -o "$app/answer.txt" -l "$app/answer.log" \
      </dev/null >/dev/null 2>&1 || { echo "settings-bench: conversion failed in $app" >&2; exit 1; }
    end=$(date +%s.%N)
    local t; t=$(echo "$end - $start" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
  done
  printf '%s\n' "$best"
}

make_folder "$work/plain" plain
make_folder "$work/large" large
printf 'settings files        registry (bytes)   link.ini (bytes)   conversion (s)\n'
for kind in plain large; do
  app=$work/$kind
  reg=$(( $(stat -c %s "$app/registry/machine.reg") + $(stat -c %s "$app/registry/user.reg" 2>/dev/null || echo 0) ))
  ini=$(stat -c %s "$app/link.ini" 2>/dev/null || echo 0)
  printf '%-21s %16s   %16s   %14.2f\n' "$kind" "$reg" "$ini" "$(run "$app")"
done
cmp -s <(tail -n +3 "$work/plain/answer.txt") <(tail -n +3 "$work/large/answer.txt") \
  && echo "answers equal (header lines aside)" || echo "settings-bench: the answers differ" >&2
