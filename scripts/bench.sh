#!/usr/bin/env bash
# Times kestra and kestra16 on synthetic boards against a floor: one process
# reading every input file of the board once (farea.dat, maxfiles.idx, every
# files.bbs, the request conference) through one reused buffer
# (tools/readfloor). For each board size it prints the floor, each
# program's whole run, its run on an empty conference and on a conference
# of one new request, their ratios (the whole and the empty run to the
# floor, the one-request run to the empty one), each run's peak memory
# against the size of the input, the time of each phase of a whole run
# (kestra --timing), and the bytes the run writes (journal and packet) with
# the time of writing that many bytes once and syncing them. Every figure
# is the median of --runs runs after one warm-up.
#
#   scripts/bench.sh [--sizes "100000 1000000 4000000"] [--areas N]
#                    [--requests N] [--seed N] [--runs N] [--cache DIR]
#                    [--build-dir DIR] [--every-download] [--without-syncs]
#                    [--jam]
#
# --every-download makes every listed file exist on the board, as on a board
# in use (mkboard --every-download); without it only the first file of each
# area does. --without-syncs times each program a second time with its syncs
# made to return at once (the nosync library, loaded with LD_PRELOAD) and
# prints that run against the real one: what the syncs cost. --jam makes the
# request conference a JAM base (mkboard --jam) instead of a Squish one.
#
# Figures are only worth comparing from a quiet machine: the load average
# is printed before and after, with a warning when it is above 1 (a busy
# machine inflates the floor far more than the runs).
#
# Defaults: one board of 1,000,000 index entries in 2,000 areas with 1,000
# requests, seed 1, 5 runs. Boards are made by mkboard --synthetic (the same
# options give the same board) and kept in the cache directory (default:
# bench-boards in the build directory) for later invocations. Without
# --build-dir the programs are built in build/ first.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

sizes=1000000
areas=2000
requests=1000
seed=1
runs=5
cache=
build=
every_download=
without_syncs=
jam=
while [ $# -gt 0 ]; do
  case "$1" in
    --sizes) sizes=$2; shift 2 ;;
    --areas) areas=$2; shift 2 ;;
    --requests) requests=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --cache) cache=$2; shift 2 ;;
    --build-dir) build=$2; shift 2 ;;
    --every-download) every_download=--every-download; shift ;;
    --without-syncs) without_syncs=1; shift ;;
    --jam) jam=--jam; shift ;;
    *) echo "usage: $0 [--sizes \"N ...\"] [--areas N] [--requests N] [--seed N] [--runs N] [--cache DIR] [--build-dir DIR] [--every-download] [--without-syncs] [--jam]" >&2
       exit 2 ;;
  esac
done

if [ -z "$build" ]; then
  bash "$root/scripts/install-deps.sh"
  build=$root/build
  cmake -S "$root" -B "$build" >/dev/null
  cmake --build "$build" -j2 --target kestra kestra16 mkboard nosync readfloor >/dev/null
fi
build=$(cd "$build" && pwd)
cache=${cache:-$build/bench-boards}
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)
[ -x /usr/bin/time ] || { echo "bench.sh: needs GNU time (/usr/bin/time)" >&2; exit 1; }

# A board is made again when the generator's sources change.
generator=$(cat "$root"/tools/mkboard/*.cc "$root"/tools/mkboard/*.h | sha1sum | cut -c1-12)

# The directory of the board of the given size, made unless cached, with
# the list of its input files (inputs.list, NUL-separated).
board_of() {
  local files=$1
  local board="$cache/board-$files-$areas-$requests-$seed${every_download:+-every}${jam:+-jam}-$generator"
  if [ ! -f "$board/inputs.list" ]; then
    rm -rf "$board"
    "$build/tools/mkboard" --synthetic --areas "$areas" --files "$files" --requests "$requests" \
      --seed "$seed" $every_download $jam "$board" >/dev/null
    (cd "$board" && {
      printf '%s\0' max/farea.dat max/maxfiles.idx
      find files -name files.bbs -print0 | sort -z
      find msgbase -type f -print0 | sort -z
    } >inputs.tmp && mv inputs.tmp inputs.list)
  fi
  echo "$board"
}

# A request conference of the given number of requests (0 or 1), the same
# for every board.
small_conference() {
  local requests=$1
  local board="$cache/conference-$requests${jam:+-jam}-$generator"
  if [ ! -d "$board/msgbase" ]; then
    rm -rf "$board"
    "$build/tools/mkboard" --synthetic --areas 1 --files 0 --requests "$requests" $jam "$board" >/dev/null
  fi
  echo "$board/msgbase"
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Lays out a run directory on the board: the file base is shared, the
# conference (whose requests a run marks) and the output directories fresh.
prepare_run() {
  local board=$1 program=$2 msgbase=$3
  rm -rf "$scratch/run"
  mkdir -p "$scratch/run/inbound" "$scratch/run/temp"
  ln -s "$board/max" "$scratch/run/max"
  ln -s "$board/files" "$scratch/run/files"
  cp -r "$msgbase" "$scratch/run/msgbase"
  cp "$board/kestra.cfg" "$board/replyhdr.tpl" "$board/replyftr.tpl" "$scratch/run/"
  cp "$program" "$scratch/run/kestra"
}

# Runs the command in the directory once; prints the wall-clock and the
# processor time (user and system) in microseconds and the peak memory in
# kilobytes. Processor time is what a busy machine distorts least.
measure() {
  local dir=$1
  shift
  local start end
  start=$(date +%s%N)
  (cd "$dir" && /usr/bin/time -f '%M %U %S' -o "$scratch/usage" "$@" >/dev/null 2>&1) || {
    echo "bench.sh: '$*' failed in $dir" >&2
    exit 1
  }
  end=$(date +%s%N)
  tail -1 "$scratch/usage" | awk -v wall=$(((end - start) / 1000)) \
    '{ printf "%d %d %d\n", wall, ($2 + $3) * 1e6, $1 }'
}

# Prints the load average (1, 5 and 15 minutes) and warns when the last
# minute's is above 1.
report_load() {
  local when=$1 one five fifteen
  read -r one five fifteen _ </proc/loadavg
  printf 'load average %s: %s %s %s\n' "$when" "$one" "$five" "$fifteen"
  if awk -v l="$one" 'BEGIN { exit !(l > 1) }'; then
    echo "bench.sh: warning: load average $one is above 1; the figures are not those of a quiet machine" >&2
  fi
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# The medians of wall-clock, processor time and peak memory of runs of a
# command after one warm-up. `prepare` runs before each run.
median_of_runs() {
  local prepare=$1 dir=$2 i
  shift 2
  : >"$scratch/walls"
  : >"$scratch/cpus"
  : >"$scratch/peaks"
  for ((i = 0; i <= runs; i++)); do
    $prepare
    read -r wall cpu kilobytes < <(measure "$dir" "$@")
    [ "$i" -eq 0 ] && continue  # the warm-up
    echo "$wall" >>"$scratch/walls"
    echo "$cpu" >>"$scratch/cpus"
    echo "$kilobytes" >>"$scratch/peaks"
  done
  echo "$(median <"$scratch/walls") $(median <"$scratch/cpus") $(median <"$scratch/peaks")"
}

time_program() {
  run_board=$1 run_program=$2 run_msgbase=$3
  median_of_runs prepare_current_run "$scratch/run" ./kestra
}

# As time_program, with the run's syncs returning at once. (A sanitized
# build would refuse a library loaded before its runtime.)
time_program_without_syncs() {
  run_board=$1 run_program=$2 run_msgbase=$3
  median_of_runs prepare_current_run "$scratch/run" env LD_PRELOAD="$build/tools/libnosync.so" \
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" ./kestra
}
prepare_current_run() { prepare_run "$run_board" "$run_program" "$run_msgbase"; }

time_floor() { median_of_runs : "$1" "$build/tools/readfloor" inputs.list; }

# The phase lines of one whole run with --timing, folded into one line each
# of "name wall/cpu".
phases_of() {
  run_board=$1 run_program=$2 run_msgbase=$3
  prepare_current_run
  (cd "$scratch/run" && ./kestra -q --timing) | sed -n 's/^Timing: //p'
}

# The median time of writing the given number of bytes once and syncing.
time_writing() {
  local bytes=$1
  median_of_runs "rm -f $scratch/written" "$scratch" "$build/tools/readfloor" --write "$bytes" \
    "$scratch/written"
}

seconds() { awk -v m="$1" 'BEGIN { printf "%.3f", m / 1e6 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", (b > 0 ? a / b : 0) }'; }
# "wall / cpu" of a run and of its ratios to the floor.
pair() { printf '%s / %s' "$1" "$2"; }
megabytes() { awk -v k="$1" 'BEGIN { printf "%.1f MB", k / 1024 }'; }

empty=$(small_conference 0)
single=$(small_conference 1)
report_load before
for files in $sizes; do
  board=$(board_of "$files")
  input_bytes=$(cd "$board" && du -cb --files0-from=inputs.list | tail -1 | cut -f1)
  input_kb=$((input_bytes / 1024))
  read -r floor_wall floor_cpu _ < <(time_floor "$board")
  printf '\n%s index entries, %s areas, %s requests (seed %s): input %s, median of %s runs\n' \
    "$files" "$areas" "$requests" "$seed" "$(megabytes "$input_kb")" "$runs"
  printf 'seconds and ratios to the floor as wall-clock / processor time\n'
  printf '%-9s %17s %11s %17s %11s %17s %11s %10s %7s\n' "" "whole run" "ratio" "empty run" "ratio" \
    "one request" "/empty" "peak" "/input"
  printf '%-9s %17s %11s\n' "floor" "$(pair "$(seconds "$floor_wall")" "$(seconds "$floor_cpu")")" \
    "1.0 / 1.0"
  for program in kestra kestra16; do
    read -r wall cpu peak < <(time_program "$board" "$build/$program" "$board/msgbase")
    read -r idle_wall idle_cpu _ < <(time_program "$board" "$build/$program" "$empty")
    read -r one_wall one_cpu _ < <(time_program "$board" "$build/$program" "$single")
    printf '%-9s %17s %11s %17s %11s %17s %11s %10s %7s\n' "$program" \
      "$(pair "$(seconds "$wall")" "$(seconds "$cpu")")" \
      "$(pair "$(ratio "$wall" "$floor_wall")" "$(ratio "$cpu" "$floor_cpu")")" \
      "$(pair "$(seconds "$idle_wall")" "$(seconds "$idle_cpu")")" \
      "$(pair "$(ratio "$idle_wall" "$floor_wall")" "$(ratio "$idle_cpu" "$floor_cpu")")" \
      "$(pair "$(seconds "$one_wall")" "$(seconds "$one_cpu")")" \
      "$(pair "$(ratio "$one_wall" "$idle_wall")" "$(ratio "$one_cpu" "$idle_cpu")")" \
      "$(megabytes "$peak")" "$(ratio "$peak" "$input_kb")"
    phases_of "$board" "$build/$program" "$board/msgbase" >"$scratch/phases"
    written=$(sed -n 's/^\(journal\|packet\) .*, \([0-9]*\) bytes$/\2/p' "$scratch/phases" |
      awk '{ s += $1 } END { print s + 0 }')
    read -r write_wall write_cpu _ < <(time_writing "$written")
    sed 's/^/    phase /' "$scratch/phases"
    printf '    written: %s (journal and packet); writing them once and syncing: %s s\n' \
      "$(megabytes $((written / 1024)))" "$(seconds "$write_wall")"
    if [ -n "$without_syncs" ]; then
      read -r bare_wall bare_cpu _ < <(time_program_without_syncs "$board" "$build/$program" "$board/msgbase")
      printf '%-9s %17s %11s   (with syncs: %s / %s the time without)\n' "  no sync" \
        "$(pair "$(seconds "$bare_wall")" "$(seconds "$bare_cpu")")" \
        "$(pair "$(ratio "$bare_wall" "$floor_wall")" "$(ratio "$bare_cpu" "$floor_cpu")")" \
        "$(ratio "$wall" "$bare_wall")" "$(ratio "$cpu" "$bare_cpu")"
    fi
  done
done
report_load after
