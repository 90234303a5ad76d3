#!/usr/bin/env bash
# Release build into build/release.
#   ./build.sh            GCC, into build/release
#   ./build.sh --werror   the same with warnings as errors (CI)
#   ./build.sh --clang    clang, warnings as errors, into build/release-clang (CI)
#   ./build.sh --quiet    (run.sh) says nothing on a built tree; when it builds, a line naming the
#                         build's log before the first compile starts, then how far it is (one line
#                         rewritten on a terminal, a line every tenth of the way elsewhere), and the
#                         log only when it fails
# Builds of one folder take turns (a lock in the folder), saying so when one waits for another.
# SIGINT, SIGTERM, SIGHUP and SIGQUIT stop the build or the wait, and the script exits 128 + the
# signal's number.
set -euo pipefail

# The quiet build's log goes to the temporary folder the runner takes: the first of TMPDIR, TMP,
# TEMP and TEMPDIR that is set, when it is a folder, else /tmp. Taken before the cd below: a relative
# one names a folder of the caller's.
temporary=/tmp
temporary_from=TMPDIR
for name in TMPDIR TMP TEMP TEMPDIR; do
  if [ -n "${!name+set}" ]; then
    if [ -d "${!name}" ]; then
      temporary=${!name}
      temporary_from=$name
    fi
    break
  fi
done
case "$temporary" in /*) ;; *) temporary="$PWD/$temporary" ;; esac

cd "$(dirname "$0")"
compiler=gcc
werror=OFF
quiet=0
for arg in "$@"; do
  case "$arg" in
    --clang) compiler=clang; werror=ON ;;
    --werror) werror=ON ;;
    --quiet) quiet=1 ;;
    *) echo "usage: ./build.sh [--werror] [--clang] [--quiet]" >&2; exit 2 ;;
  esac
done
dir=build/release
[ "$compiler" = clang ] && dir=build/release-clang

# A signal stops what runs in the background (ninja passes it on to its compiles) and ends the
# script through its exit, which removes the log. The waits and the quiet build run in the
# background so that the signal's trap runs at once (a command in the foreground holds it until the
# command ends) and the shell has no words for a command a signal ended; they never read the
# terminal, so that keys typed meanwhile are there for the runner.
log=""
open=0
# Words for the person; an error output that cannot be written (closed, its reader gone) does not
# stop the build.
say() { printf "$@" >&2 2>/dev/null || true; }
stop() {
  trap '' INT TERM HUP QUIT
  # The last one started may be one whose pid the script has not yet kept (none may have started).
  kill -TERM $(jobs -p) ${!:-} 2>/dev/null || true
  wait
  if [ "$open" = 1 ]; then say '\n'; fi
  exit "$1"
}
trap 'stop 130' INT
trap 'stop 143' TERM
trap 'stop 129' HUP
trap 'stop 131' QUIT
trap 'if [ -n "$log" ]; then rm -f "$log"; fi' EXIT

# One build of a tree at a time: two in one folder compile and link the same files over each other.
# The lock is held until this script ends (the runner itself starts after it, unlocked); what the
# build starts does not hold it, so that one left behind does not keep the next build waiting.
mkdir -p "$dir"
exec 9>"$dir/.build.lock"
if ! flock -n 9; then
  # Another build's no-op check takes a moment: say so only when the wait is a real one.
  flock -w 2 9 </dev/null &
  if ! wait $!; then
    say 'waiting for another build of %s to end ...\n' "$dir"
    flock 9 </dev/null &
    wait $!
  fi
fi

configure() {
  tools/deps.sh &&
    launcher=() &&
    if command -v ccache >/dev/null; then
      launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    fi &&
    if [ "$compiler" = clang ]; then
      CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKAVRO_TESTS=OFF \
        -DKAVRO_WERROR=ON "${launcher[@]}"
    else
      cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKAVRO_TESTS=OFF -DKAVRO_WERROR="$werror" \
        "${launcher[@]}"
    fi
}

# ninja as cmake --build runs it: as many at once as CMAKE_BUILD_PARALLEL_LEVEL says.
parallel=()
if [ -n "${CMAKE_BUILD_PARALLEL_LEVEL:-}" ]; then parallel=(-j "$CMAKE_BUILD_PARALLEL_LEVEL"); fi

if [ "$quiet" = 0 ]; then
  configure
  # In the background, as the quiet build runs: a signal ends it through the trap.
  ninja -C "$dir" "${parallel[@]}" 9>&- &
  if ! wait $!; then exit 1; fi
  exit 0
fi

# The quiet build.
terminal=0
if [ -t 2 ] && [ "${TERM:-dumb}" != dumb ]; then terminal=1; fi

# The build's log, named in the line that says it builds.
make_log() {
  if ! log=$(mktemp "$temporary/kavro-build-XXXXXX" 2>/dev/null); then
    log=""
    say "cannot write the build's log into %s: set %s to a folder that can be written\n" "$temporary" "$temporary_from"
    exit 1
  fi
}

# ninja brings its build.ninja up to date before anything else, and cmake's check of the folders
# it globs runs every time: a dry run would stop there. So that step runs first, on its own (the
# line that it builds said as cmake starts again, when it does), and the dry run and the build then
# read build.ninja through a file that includes it, which nothing rebuilds. The function becomes
# ninja: it runs in the background or in a pipeline, never in the script itself.
included_ninja() {
  NINJA_STATUS='[%f/%t] ' exec ninja -C "$dir" -f /dev/stdin "$@" <<<'include build.ninja' 9>&-
}
refresh() {
  local line status=0 refresher
  exec 5< <(NINJA_STATUS='[%f/%t] ' exec ninja -C "$dir" build.ninja </dev/null 2>&1 9>&-)
  refresher=$!
  while IFS= read -r line <&5 || [ -n "$line" ]; do
    if [ -z "$log" ] && [[ $line =~ ^\[[0-9]+/[0-9]+\]\ Re-running\ CMake ]]; then
      make_log
      say 'building %s (log: %s) ...\n' "$dir" "$log"
    fi
    if [ -n "$log" ]; then printf '%s\n' "$line" >>"$log"; fi
  done
  exec 5<&-
  wait "$refresher" || status=$?
  return "$status"
}
# Whether something compiles or links (the files copied beside the binary on every build are
# nothing to speak of).
compiles() {
  included_ninja -n 2>&1 | grep -E '^\[[0-9]+/[0-9]+\] (Building|Linking)' >/dev/null
}

# The build's output into its log, and how far it is from the "[done/total] " ninja puts before
# each step it ends: rewritten in place on a terminal, elsewhere a line at every tenth of the way.
# A reader of the progress that goes away stops the progress, not the build.
progress() {
  trap '' INT TERM HUP QUIT PIPE
  local line finished total seen=0 tenth=0 shown=$open
  exec 4>>"$log"
  while IFS= read -r line || [ -n "$line" ]; do
    printf '%s\n' "$line" >&4
    [[ $line =~ ^\[([0-9]+)/([0-9]+)\]\  ]] || continue
    finished=${BASH_REMATCH[1]} total=${BASH_REMATCH[2]}
    if [ "$total" != "$seen" ]; then seen=$total tenth=0; fi
    if [ "$terminal" = 1 ]; then
      say '\r  %s of %s steps\033[K' "$finished" "$total"
      shown=1
    elif [ "$total" -ge 10 ] && [ "$finished" -lt "$total" ] && [ $((finished * 10 / total)) -gt "$tenth" ]; then
      tenth=$((finished * 10 / total))
      say '  %s of %s steps\n' "$finished" "$total"
    fi
  done
  if [ "$shown" = 1 ]; then say '\n'; fi
}
build() {
  exec 3> >(progress)
  local shower=$! status=0
  open=0
  included_ninja "${parallel[@]}" >&3 2>&3 3>&- &
  exec 3>&-
  wait $! || status=$?
  wait "$shower"
  return "$status"
}
# deps.sh and cmake run in the foreground: a signal ends them itself, and the trap runs once they end.
configure_and_build() {
  if [ "$terminal" = 1 ]; then
    say '  configuring ...'
    open=1
  fi
  if configure >>"$log" 2>&1 </dev/null 9>&- && build; then return 0; fi
  if [ "$open" = 1 ]; then say '\n'; fi
  open=0
  return 1
}

if [ -f "$dir/build.ninja" ] && command -v ninja >/dev/null; then
  # A configured tree rebuilds itself (ninja re-runs cmake when a CMakeLists.txt changed).
  if refresh; then
    compiles </dev/null &
    if [ -n "$log" ] || wait $!; then
      if [ -z "$log" ]; then
        make_log
        say 'building %s (log: %s) ...\n' "$dir" "$log"
      fi
      if build; then exit 0; fi
    else
      included_ninja "${parallel[@]}" >/dev/null 2>&1 &
      if wait $!; then exit 0; fi
    fi
  fi
  if [ -z "$log" ]; then
    make_log
    say 'building %s (log: %s) ...\n' "$dir" "$log"
  fi
  # A failure may be a package the tree newly needs: the whole build once more.
  : >"$log"
else
  make_log
  say 'building %s for the first time (several minutes; log: %s) ...\n' "$dir" "$log"
fi
if configure_and_build; then exit 0; fi
cat "$log" >&2
exit 1
