#!/usr/bin/env bash
# Runs the headless application runner with the given arguments, building it first when something
# changed (quietly: a line naming the build's log and how far it is when it builds, the build's
# output only when it fails). Paths in the arguments are taken from the caller's folder. A link to
# this script works as the script itself.
set -euo pipefail
repo="$(cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")" && pwd)"
# A signal that stops the build (which stops itself and exits 128 + its number) ends the run there.
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
trap 'exit 131' QUIT
"$repo/build.sh" --quiet
exec "$repo/build/release/tools/kavro/kavro" "$@"
