#!/bin/sh
# Runs the web suite under a session bus of its own with a gnome-keyring
# unlocked by a test password, in a scratch home, so the credential store is
# the real Secret Service and never the user's keyring.
set -eu
for tool in dbus-run-session gnome-keyring-daemon; do
  command -v "$tool" >/dev/null 2>&1 || { echo "$0: $tool is missing; run scripts/setup" >&2; exit 1; }
done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home" "$scratch/run"
chmod 700 "$scratch/run"
HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/run" XDG_DATA_HOME="$scratch/home/.local/share" \
  dbus-run-session -- sh -c '
    printf "myr-test-keyring" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || true
    "$@"' sh "$@" 2> "$scratch/stderr" || status=$?
# The bus and the keyring talk on standard error; only the suite is shown.
grep -v -e "^dbus-daemon\[" -e "^\*\* Message" -e "^discover_other_daemon" "$scratch/stderr" >&2 || true
exit "${status:-0}"
