#!/usr/bin/env bash
# ./run.sh, the quiet ./build.sh under it and the copies beside the binary, as a person meets them:
# started through a link, with standard output closed, and stopped by a signal in the middle of a
# build. (Job control is on: a job started in the background gets a process group of its own and
# keeps Ctrl-C's signal, as a command at a terminal does.) They run in a tree of their own whose ninja and runner stand in for the real ones, so that
# the moment of the signal is the test's.
#   run-and-build-scripts.sh SOURCE_DIR WORK_DIR
set -uo pipefail -m
source_dir=$1
work=$2
rm -rf "$work"
mkdir -p "$work/repo/build/release/tools/kavro" "$work/bin" "$work/tmp" "$work/links"
cp "$source_dir/run.sh" "$source_dir/build.sh" "$work/repo/"
: >"$work/repo/build/release/build.ninja"
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# The runner says how it was called, into a file (its standard output may be closed).
cat >"$work/repo/build/release/tools/kavro/kavro" <<'EOF'
#!/usr/bin/env bash
echo "kavro $*" >"$KAVRO_CALLED"
EOF
# ninja: nothing to do, a build of one step, or a build that compiles until a signal ends it (each
# start counted); with -n, only what it would do; its build.ninja always up to date.
cat >"$work/bin/ninja" <<'EOF'
#!/usr/bin/env bash
case " $* " in *" build.ninja "*) exit 0 ;; esac
case " $* " in *" -n "*) dry=1 ;; *) dry=0 ;; esac
case "${FAKE_NINJA:-}" in
  slow)
    echo "[1/2] Building CXX object tools/kavro/main.cpp.o"
    [ "$dry" = 1 ] && exit 0
    echo start >>"$FAKE_NINJA_STARTED"
    exec sleep 600 ;;
  one) echo "[1/1] Building CXX object tools/kavro/main.cpp.o" ;;
  *) echo "ninja: no work to do." ;;
esac
EOF
# A plain ./build.sh configures first: its package check and cmake have nothing to do here.
mkdir -p "$work/repo/tools" "$work/plain"
printf '#!/usr/bin/env bash\nexit 0\n' | tee "$work/repo/tools/deps.sh" >"$work/plain/cmake"
chmod +x "$work/repo/run.sh" "$work/repo/build.sh" "$work/repo/build/release/tools/kavro/kavro" "$work/bin/ninja" \
  "$work/repo/tools/deps.sh" "$work/plain/cmake"
export PATH="$work/bin:$PATH" TMPDIR="$work/tmp" KAVRO_CALLED="$work/called"

# A link to run.sh, from another folder, runs the runner of the tree the link points into.
ln -s "$work/repo/run.sh" "$work/links/kv"
rm -f "$work/called"
(cd "$work/links" && ./kv --version) 2>"$work/err"
status=$?
[ "$status" = 0 ] || fail "through a link: exit $status: $(cat "$work/err")"
[ "$(cat "$work/called" 2>/dev/null)" = "kavro --version" ] || fail "through a link: the runner was not called"

# Standard output closed: a built tree says nothing and builds nothing again.
rm -f "$work/called"
"$work/repo/run.sh" --help >&- 2>"$work/err"
status=$?
[ "$status" = 0 ] || fail "standard output closed: exit $status: $(cat "$work/err")"
[ -s "$work/err" ] && fail "standard output closed: said: $(cat "$work/err")"
[ "$(cat "$work/called" 2>/dev/null)" = "kavro --help" ] || fail "standard output closed: the runner was not called"

# The temporary folder as the runner takes it: with TMPDIR missing or a file, the build's log goes
# to /tmp; a relative TMPDIR is the caller's. One that cannot be written stops a build in one line
# that names it, and a built tree needs none.
: >"$work/a-file"
for tmpdir in "$work/missing" "$work/a-file" tmp /proc; do
  for fake in none one; do
    rm -f "$work/called"
    (cd "$work" && TMPDIR=$tmpdir FAKE_NINJA=$fake repo/run.sh --version) 2>"$work/err"
    status=$?
    said=$(cat "$work/err")
    case "$fake,$tmpdir" in
      none,*) [ -z "$said" ] || fail "built, TMPDIR $tmpdir: said: $said" ;;
      one,/proc)
        [ "$said" = "cannot write the build's log into /proc: set TMPDIR to a folder that can be written" ] ||
          fail "TMPDIR $tmpdir: said: $said" ;;
      *)
        folder=/tmp
        [ "$tmpdir" = tmp ] && folder=$work/tmp
        [[ $said =~ ^building\ build/release\ \(log:\ ($folder/kavro-build-[[:alnum:]]{6})\)\ \.\.\.$ ]] ||
          fail "TMPDIR $tmpdir: said: $said"
        [ -e "${BASH_REMATCH[1]:-}" ] && fail "TMPDIR $tmpdir: the log was left" ;;
    esac
    if [ "$fake,$tmpdir" = one,/proc ]; then
      [ "$status" = 1 ] || fail "TMPDIR $tmpdir: exit $status"
      [ -e "$work/called" ] && fail "TMPDIR $tmpdir: the runner started without its build"
    else
      [ "$status" = 0 ] || fail "$fake, TMPDIR $tmpdir: exit $status"
      [ "$(cat "$work/called" 2>/dev/null)" = "kavro --version" ] || fail "$fake, TMPDIR $tmpdir: the runner was not called"
    fi
  done
done

# Stopped by a signal to its whole group (Ctrl-C or Ctrl-\ at a terminal, a terminal closed) while
# it builds or waits for another build: the build stops, is not taken for a failed one (and built
# again), the run ends with 128 + the signal's number and without the shell's words for a command a
# signal ended, and the quiet build's files in the temporary folder go with it. A plain ./build.sh
# (its build's output on the screen) ends the same way.
exec 8>"$work/repo/build/release/.build.lock"
building="^building build/release \(log: $work/tmp/kavro-build-[[:alnum:]]{6}\) \.\.\.\$"
for phase in building waiting plain; do
  for signal in INT TERM HUP QUIT; do
    rm -f "$work/started" "$work/called" "$work/err"
    [ "$phase" = waiting ] && flock 8
    if [ "$phase" = plain ]; then
      PATH="$work/plain:$PATH" FAKE_NINJA=slow FAKE_NINJA_STARTED="$work/started" "$work/repo/build.sh" \
        >/dev/null 2>"$work/err" 8>&- &
    else
      FAKE_NINJA=slow FAKE_NINJA_STARTED="$work/started" "$work/repo/run.sh" show 2>"$work/err" 8>&- &
    fi
    leader=$!
    for _ in $(seq 1 6000); do
      [ "$phase" != waiting ] && [ -e "$work/started" ] && break
      [ "$phase" = waiting ] && grep -q "^waiting" "$work/err" 2>/dev/null && break
      sleep 0.01
    done
    kill -"$signal" -- -"$leader"
    wait "$leader"
    status=$?
    # Every process of the group has ended.
    for _ in $(seq 1 6000); do
      kill -0 -- -"$leader" 2>/dev/null || break
      sleep 0.01
    done
    flock -u 8
    [ "$status" = $((128 + $(kill -l "$signal"))) ] || fail "$phase, $signal: exit $status"
    said=$(cat "$work/err")
    if [ "$phase" = plain ]; then
      [ "$(cat "$work/started" 2>/dev/null)" = start ] || fail "$phase, $signal: built $(grep -c start "$work/started" 2>/dev/null) times"
      [ -z "$said" ] || fail "$phase, $signal: said: $said"
    elif [ "$phase" = building ]; then
      [ "$(cat "$work/started" 2>/dev/null)" = start ] || fail "$phase, $signal: built $(grep -c start "$work/started" 2>/dev/null) times"
      [[ $said =~ $building ]] || fail "$phase, $signal: said: $said"
    else
      [ -e "$work/started" ] && fail "$phase, $signal: built after the wait was stopped"
      [ "$said" = "waiting for another build of build/release to end ..." ] || fail "$phase, $signal: said: $said"
    fi
    [ -e "$work/called" ] && fail "$phase, $signal: the runner started after the build was stopped"
    left=$(ls -A "$work/tmp")
    [ -z "$left" ] || fail "$phase, $signal: left in the temporary folder: $left"
    rm -rf "${work:?}/tmp/"*
  done
done
exec 8>&-

# A copy beside the binary killed before its rename leaves a file named after its writer: the next
# copy removes it once that writer is gone, and leaves one whose writer still runs.
mkdir -p "$work/from/Images" "$work/to/Images"
echo new >"$work/from/Images/a.png"
echo old >"$work/to/Images/a.png"
sleep 600 &
alive=$!
: >"$work/to/Images/a.png.new-999999999-abcdefghij"
: >"$work/to/Images/b.png.new-abcdefghij"
: >"$work/to/Images/c.png.new-$alive-abcdefghij"
cmake -DFROM="$work/from" -DTO="$work/to" -P "$source_dir/cmake/CopyIfChanged.cmake" || fail "the copy failed"
left=$(cd "$work/to" && find . -type f | sort | tr '\n' ' ')
[ "$left" = "./Images/a.png ./Images/c.png.new-$alive-abcdefghij " ] || fail "after the copy: $left"
[ "$(cat "$work/to/Images/a.png")" = new ] || fail "the changed file was not copied"
kill "$alive"
wait "$alive" 2>/dev/null
cmake -DFROM="$work/from" -DTO="$work/to" -P "$source_dir/cmake/CopyIfChanged.cmake" || fail "the copy failed"
left=$(cd "$work/to" && find . -type f | sort | tr '\n' ' ')
[ "$left" = "./Images/a.png " ] || fail "after its writer ended: $left"

[ "$failures" = 0 ] && echo "all held"
exit $((failures > 0))
