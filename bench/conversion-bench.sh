#!/usr/bin/env bash
# Benchmark of the whole headless conversion: OrvexLink answers samples/request-every-event.txt
# (every national event the link answers, over the last year) for demo herds with 365 days of
# history, and the wall time and peak memory of OrvexLink alone are reported, with the stand-in
# ISO application (herd-iso, started twice per conversion) and the two milking statements measured
# apart.
#
# Usage:
#   bench/conversion-bench.sh [options] [ANIMALS ...]        (default sizes: 100 1000 5000)
# Options:
#   --build DIR              build folder (default $ORVEX_BUILD_DIR or build); the programs
#                            OrvexLink, herd-iso and herd-demo are built there (RelWithDebInfo)
#   --work DIR               folder for the herds and program folders (default: a new one made by
#                            mktemp -d, kept for a look afterwards)
#   --milkings-per-day M     demo herds whose every milking cow is milked M times a day (2-6);
#                            without it the herd keeps its own mix (~600,000 milkings for 1,000 animals)
#   --runs R                 conversions per herd (default 3); the figures of the fastest run are shown
#   --request FILE           another request file (default samples/request-every-event.txt)
#   --no-build               use the programs already in the build folder
#   --sequential-statements  time the statements one after the other, for a build of OrvexLink
#                            that runs them so (before the sessions statement was run ahead)
# Example: bench/conversion-bench.sh --build build-rel 1000
#          bench/conversion-bench.sh --milkings-per-day 5 1000
#
# How it measures:
# - OrvexLink runs under /usr/bin/time -v. The ISO application registered for it is a small
#   wrapper that runs herd-iso under /usr/bin/time -v too, appending its figures to a file.
# - Statements: the program log (OrvexLink.log in the program folder, switched on by the script)
#   records the two milking statements as sent; after each conversion the script runs them again
#   with the sqlite3 shell on the same database, output to /dev/null, both at once as OrvexLink
#   runs them, and takes the wall time until both ended. The shell's formatting of every row is
#   counted in it.
# - OrvexLink's own wall time = its elapsed time minus the herd-iso runs and the statements: the
#   time its own work adds to theirs. OrvexLink makes the milking lines while herd-iso runs, so
#   this can come out near or below zero; s/100k is it per 100,000 milkings.
# - CPU s: OrvexLink's user + system time, herd-iso's left out (the statements' share included);
#   on a loaded machine it moves much less than the wall times. Own CPU: CPU s minus the
#   statements' CPU in the shell, the CPU of OrvexLink's own work wherever it ran; CPU/100k is it
#   per 100,000 milkings. Load: the 1-minute load average when the run began (the wall times are
#   only comparable at similar load).
# - Of the runs of a herd, the fastest is shown.
# - Peak memory: GNU time takes "Maximum resident set size" from wait4(), whose ru_maxrss is the
#   larger of the process's own peak and the peak of its largest waited-for descendant (here
#   herd-iso). So OrvexLink's figure is its own exactly when it is above every herd-iso figure;
#   as a cross-check the script also samples OrvexLink's own high-water mark (VmHWM in
#   /proc/PID/status, every 20 ms; it can only miss growth in the last 20 ms) and reports that
#   one as OrvexLink's when the time figure may belong to herd-iso.
# - Targets for the 1,000-animal year on a quiet machine: whole run at most 3 s, own time at most
#   1 s, at most 400 MB; cost linear in herd size (CPU/100k, the own CPU per 100,000 milkings,
#   should not grow from 100 to 5,000 animals).
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)

build=${ORVEX_BUILD_DIR:-build}
work=
per_day=
runs=3
request=samples/request-every-event.txt
do_build=1
sequential=0
sizes=()
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --milkings-per-day) per_day=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --request) request=$2; shift 2 ;;
    --no-build) do_build=0; shift ;;
    --sequential-statements) sequential=1; shift ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "conversion-bench: unknown option $1" >&2; exit 2 ;;
    *) sizes+=("$1"); shift ;;
  esac
done
[ ${#sizes[@]} -gt 0 ] || sizes=(100 1000 5000)
for n in "${sizes[@]}"; do
  [[ $n =~ ^[1-9][0-9]*$ ]] || { echo "conversion-bench: herd size must be a whole number: $n" >&2; exit 2; }
done
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "conversion-bench: --runs must be a whole number" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "conversion-bench: /usr/bin/time missing (scripts/install-deps installs it)" >&2; exit 2; }
request=$(realpath "$request")
[ -f "$request" ] || { echo "conversion-bench: no request file $request" >&2; exit 2; }

if [ "$do_build" = 1 ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" --target OrvexLink herd-iso herd-demo >/dev/null
fi
bin=$(realpath "$build/bin")
[ -n "$work" ] || work=$(mktemp -d)
mkdir -p "$work"
work=$(realpath "$work")

# Seconds from GNU time's "h:mm:ss" or "m:ss.cc".
elapsed_seconds() {
  awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, p, ":"); s = 0; for (i = 1; i <= n; ++i) s = s * 60 + p[i]; print s }' "$1"
}
max_rss_kb() { awk -F': ' '/Maximum resident set size/ { print $2 }' "$1"; }
cpu_seconds() { awk -F': ' '/(User|System) time \(seconds\)/ { s += $2 } END { printf "%.2f", s + 0 }' "$1"; }

# Runs again, with the sqlite3 shell, every SELECT the program log of folder $1 records, all at
# once as OrvexLink runs its two milking statements on the SQLite stand-in; sets stmt, the wall
# time until the last of them ended, and stmt_cpu, their CPU seconds (user + system).
statement_seconds() {
  local dir=$1 sql start end pids=() times="$dir/statement-times.txt"
  : > "$times"
  start=$(date +%s.%N)
  while IFS= read -r sql; do
    if [ "$sequential" = 1 ]; then
      /usr/bin/time -a -o "$times" -f '%U %S' sqlite3 "$dir/herd.db" "$sql" >/dev/null
    else
      /usr/bin/time -a -o "$times" -f '%U %S' sqlite3 "$dir/herd.db" "$sql" >/dev/null &
      pids+=($!)
    fi
  done < <(tr -d '\r' < "$dir/OrvexLink.log" | awk -F'\t' '$2 ~ /^SELECT / { print $2 }')
  for pid in ${pids[@]+"${pids[@]}"}; do wait "$pid"; done
  end=$(date +%s.%N)
  stmt=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
  stmt_cpu=$(awk '{ s += $1 + $2 } END { printf "%.2f", s + 0 }' "$times")
}

# Runs OrvexLink in program folder $1; sets run_wall, run_iso_wall, run_iso_count, run_rss_time,
# run_rss_own, run_iso_rss, run_cpu, run_load, run_status.
run_once() {
  local dir=$1
  rm -f "$dir/iso-times.txt" "$dir/orvex-time.txt" "$dir/answer.txt" "$dir/answer.log" "$dir/OrvexLink.log"
  : > "$dir/iso-times.txt"
  : > "$dir/OrvexLink.log"  # the program log records the statements as sent
  run_load=$(cut -d' ' -f1 /proc/loadavg)
  local hwm=0 child= line value
  set +e
  ( cd "$dir" && exec /usr/bin/time -v -o "$dir/orvex-time.txt" "$dir/OrvexLink" \
      -f "$dir/request.txt" -o "$dir/answer.txt" -l "$dir/answer.log" ) &
  local timer=$!
  while kill -0 "$timer" 2>/dev/null; do
    [ -n "$child" ] || child=$(pgrep -P "$timer" -x OrvexLink 2>/dev/null | head -n 1)
    if [ -n "$child" ] && line=$(grep -s '^VmHWM:' "/proc/$child/status"); then
      value=$(awk '{ print $2 }' <<<"$line")
      [ -n "$value" ] && [ "$value" -gt "$hwm" ] && hwm=$value
    fi
    sleep 0.02
  done
  wait "$timer"
  run_status=$?
  set -e
  run_wall=$(elapsed_seconds "$dir/orvex-time.txt")
  run_rss_time=$(max_rss_kb "$dir/orvex-time.txt")
  run_iso_count=$(grep -c 'Elapsed (wall clock)' "$dir/iso-times.txt" || true)
  run_iso_wall=$(elapsed_seconds "$dir/iso-times.txt" | awk '{ s += $1 } END { printf "%.2f", s + 0 }')
  run_iso_rss=$(max_rss_kb "$dir/iso-times.txt" | sort -n | tail -n 1)
  run_iso_rss=${run_iso_rss:-0}
  run_cpu=$(awk -v a="$(cpu_seconds "$dir/orvex-time.txt")" -v b="$(cpu_seconds "$dir/iso-times.txt")" \
    'BEGIN { printf "%.2f", a - b }')
  # The time figure is OrvexLink's own when no herd-iso run came near it.
  if [ "$run_rss_time" -gt "$run_iso_rss" ]; then
    run_rss_own=$run_rss_time
    run_rss_source=time
  else
    run_rss_own=$hwm
    run_rss_source=VmHWM
  fi
}

variant=${per_day:+$per_day-a-day}
variant=${variant:-own-mix}
results="$work/results-$variant.txt"
: > "$results"
printf '%-8s %-10s %10s %9s %9s %9s %9s %10s %10s %9s %7s %9s %9s %6s  %s\n' animals milkings variant "total s" \
  "iso s" "stmt s" "own s" "own MB" "iso MB" "s/100k" "CPU s" "own CPU" "CPU/100k" load "answer lines per event" |
  tee -a "$results"

for n in "${sizes[@]}"; do
  dir="$work/$variant-$n"
  mkdir -p "$dir/registry"
  cp "$bin/OrvexLink" "$bin/herd-iso" "$dir/"
  cp "$request" "$dir/request.txt"
  export ORVEX_REGISTRY_DIR="$dir/registry"
  cat > "$dir/iso-wrapper" <<EOF
#!/bin/sh
# The stand-in ISO application, timed apart from OrvexLink.
exec /usr/bin/time -v -a -o "$dir/iso-times.txt" "$dir/herd-iso" "\$@"
EOF
  chmod +x "$dir/iso-wrapper"
  herd_args=(--database "$dir/herd.db" --animals "$n" --days 365 --end-date 2026-12-15 --replace
             --iso-application "$dir/iso-wrapper")
  [ -n "$per_day" ] && herd_args+=(--milkings-per-day "$per_day")
  "$bin/herd-demo" "${herd_args[@]}" >"$dir/herd-demo.txt"
  milkings=$(sqlite3 "$dir/herd.db" "select count(*) from Milk_Data_Ex")

  best=
  for ((r = 1; r <= runs; ++r)); do
    run_once "$dir"
    if [ "$run_status" -ne 0 ] || [ ! -s "$dir/answer.txt" ]; then
      echo "conversion-bench: OrvexLink failed for $n animals (exit $run_status); see $dir/answer.log" >&2
      exit 1
    fi
    statement_seconds "$dir"
    own=$(awk -v a="$run_wall" -v b="$run_iso_wall" -v c="$stmt" 'BEGIN { printf "%.2f", a - b - c }')
    own_cpu=$(awk -v a="$run_cpu" -v b="$stmt_cpu" 'BEGIN { printf "%.2f", a - b }')
    echo "  run $r ($n animals, load $run_load): OrvexLink ${run_wall}s, herd-iso ${run_iso_wall}s in $run_iso_count runs," \
      "statements ${stmt}s (${stmt_cpu} CPU s), own ${own}s, CPU ${run_cpu}s, own CPU ${own_cpu}s;" \
      "max RSS time -v ${run_rss_time} kB, own ${run_rss_own} kB ($run_rss_source), herd-iso ${run_iso_rss} kB" >&2
    # The fastest run is shown.
    if [ -z "$best" ] || awk -v a="$run_wall" -v b="$best" 'BEGIN { exit !(a < b) }'; then
      best=$run_wall
      best_line=$(printf '%-8s %-10s %10s %9.2f %9.2f %9.2f %9.2f %10.1f %10.1f %9.3f %7.2f %9.2f %9.3f %6s' "$n" \
        "$milkings" "$variant" "$run_wall" "$run_iso_wall" "$stmt" "$own" \
        "$(awk -v k="$run_rss_own" 'BEGIN { print k / 1024 }')" "$(awk -v k="$run_iso_rss" 'BEGIN { print k / 1024 }')" \
        "$(awk -v s="$own" -v m="$milkings" 'BEGIN { print (m > 0 ? s * 100000 / m : 0) }')" "$run_cpu" "$own_cpu" \
        "$(awk -v s="$own_cpu" -v m="$milkings" 'BEGIN { print (m > 0 ? s * 100000 / m : 0) }')" "$run_load")
      per_event=$(grep -a '^VN' "$dir/answer.txt" | cut -c3-8 | sort | uniq -c | awk '{ printf "%s%s=%s", sep, $2, $1; sep = " " }')
    fi
  done
  printf '%s  %s\n' "$best_line" "$per_event" | tee -a "$results"
done
echo "Figures in $results (own = OrvexLink's wall time without its herd-iso runs and the statements; own CPU ="\
  "its CPU time without the statements'; MB = max RSS in MiB)."
