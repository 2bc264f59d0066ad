#!/bin/sh
# Runs one shard of the application's suite on an X server of its own. Its
# tests warp the pointer, and on a server shared with the other shards a
# window of theirs lying over this one takes the pointer's events. Xvfb picks
# a free display itself (-displayfd), so shards started together never race
# for one.
set -eu
command -v Xvfb >/dev/null 2>&1 || { echo "$0: Xvfb is missing; run scripts/setup" >&2; exit 1; }
scratch=$(mktemp -d)
xpid=
cleanup() {
  if [ -n "$xpid" ]; then
    kill "$xpid" 2>/dev/null || true
    # Xvfb has been seen to outlive its TERM: give it five seconds, then
    # KILL, so that a finished shard never hangs on its server.
    tries=0
    while kill -0 "$xpid" 2>/dev/null && [ "$tries" -lt 50 ]; do
      sleep 0.1
      tries=$((tries + 1))
    done
    kill -9 "$xpid" 2>/dev/null || true
    wait "$xpid" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
mkfifo "$scratch/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -noreset -nolisten tcp 3>"$scratch/display" 2>"$scratch/xvfb.log" &
xpid=$!
# The server writes its display number once it takes clients; an end of file
# first means it died.
number=
read -r number <"$scratch/display" || true
if [ -z "$number" ]; then
  echo "$0: Xvfb did not start:" >&2
  cat "$scratch/xvfb.log" >&2
  exit 1
fi
# The sound tests play through SDL's dummy driver unless told otherwise: a
# machine without a sound card has no default device to open.
status=0
DISPLAY=":$number" SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}" "$@" || status=$?
exit "$status"
