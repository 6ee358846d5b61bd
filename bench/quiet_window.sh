#!/usr/bin/env bash
# The processor time a quiet program costs: one image showing the test-pattern device live
# at 30 frames a second, the main window shown and then minimised, no visitors, no tasks.
# The programs given run one after another under one Xvfb with openbox; the utime + stime
# (/proc/<pid>/stat) of the program and of the X server, which draws what the program
# sends it, are read over SECONDS with the window shown, then over SECONDS minimised;
# programs and states are interleaved over ROUNDS rounds, and the medians are printed as
# per cent of one core, the program's, the X server's and their sum, with the load average
# (figures of one run compare).
#
# usage: bench/quiet_window.sh FIXTURE_WRITER PROGRAM [PROGRAM...]
#   FIXTURE_WRITER: build-rel/bench/bench_quiet_window_fixture
#   environment: SECONDS_EACH (60), ROUNDS (1), QUIET_DISPLAY (39)
set -euo pipefail
writer=$1
shift
seconds=${SECONDS_EACH:-60}
rounds=${ROUNDS:-1}
display=:${QUIET_DISPLAY:-39}
hz=$(getconf CLK_TCK)
work=$(mktemp -d /tmp/peltrane-quiet-XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
percent() { awk -v t="$1" -v hz="$hz" -v s="$seconds" 'BEGIN {printf "%.2f", 100 * t / hz / s}'; }
median() { tr ' ' '\n' | sed '/^$/d' | sort -g | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }

Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xserver=$!
pids+=($xserver)
for _ in $(seq 50); do xdpyinfo -display "$display" >/dev/null 2>&1 && break; sleep 0.1; done
DISPLAY=$display openbox >/dev/null 2>&1 &
pids+=($!)
sleep 1

# The visible main window of program $1, empty while there is none.
main_window() {
  DISPLAY=$display xdotool search --onlyvisible --pid "$1" --name "Marrowfield Peltrane" 2>/dev/null | head -1 || true
}

# One measurement: prints "shown hidden" of the program, then of the X server, in per cent of a core.
measure() {
  local program=$1 home=$work/home profile=$work/profile
  rm -rf "$home" "$profile"
  mkdir -p "$home" "$profile"
  "$writer" "$home"
  DISPLAY=$display PELTRANE_HOME=$home XDG_CONFIG_HOME=$profile QT_QPA_PLATFORM=xcb PELTRANE_SOUND_DEVICE=null \
    "$program" >"$work/program.log" 2>&1 &
  local pid=$!
  local window=
  for _ in $(seq 300); do
    window=$(main_window "$pid")
    [ -n "$window" ] && break
    sleep 0.1
  done
  if [ -z "$window" ]; then
    echo "the main window did not appear" >&2
    kill "$pid"
    return 1
  fi
  sleep 5  # start-up done, frames flowing
  local a b c d xa xb xc xd
  a=$(ticks "$pid"); xa=$(ticks "$xserver"); sleep "$seconds"; b=$(ticks "$pid"); xb=$(ticks "$xserver")
  # The window found at the start may have been replaced since (xdotool then gets BadWindow):
  # looked for again before each try.
  local minimised=
  for _ in 1 2 3; do
    window=$(main_window "$pid")
    if [ -n "$window" ] && DISPLAY=$display xdotool windowminimize "$window" 2>/dev/null; then
      minimised=1
      break
    fi
    sleep 0.5
  done
  if [ -z "$minimised" ]; then
    echo "the main window could not be minimised" >&2
    kill "$pid"
    return 1
  fi
  sleep 2
  c=$(ticks "$pid"); xc=$(ticks "$xserver"); sleep "$seconds"; d=$(ticks "$pid"); xd=$(ticks "$xserver")
  kill -TERM "$pid"
  wait "$pid" 2>/dev/null || true
  echo "$(percent $((b - a))) $(percent $((d - c))) $(percent $((xb - xa))) $(percent $((xd - xc)))"
}

sum() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a + b}'; }

declare -A shown hidden xshown xhidden bshown bhidden
for round in $(seq "$rounds"); do
  for program in "$@"; do
    read -r s h xs xh < <(measure "$program")
    shown[$program]+=" $s"
    hidden[$program]+=" $h"
    xshown[$program]+=" $xs"
    xhidden[$program]+=" $xh"
    bshown[$program]+=" $(sum "$s" "$xs")"
    bhidden[$program]+=" $(sum "$h" "$xh")"
    echo "round $round  $program  shown $s % + X $xs %  hidden $h % + X $xh %  (load $(cut -d' ' -f1-3 /proc/loadavg))"
  done
done
echo "medians over $rounds round(s) of $seconds s each, load average now $(cut -d' ' -f1-3 /proc/loadavg):"
for program in "$@"; do
  echo "  $program  shown $(echo "${shown[$program]}" | median) % + X $(echo "${xshown[$program]}" | median) %" \
    "= $(echo "${bshown[$program]}" | median) %  hidden $(echo "${hidden[$program]}" | median) % + X" \
    "$(echo "${xhidden[$program]}" | median) % = $(echo "${bhidden[$program]}" | median) %"
done
