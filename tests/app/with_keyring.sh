#!/bin/sh
# Runs a test program inside a private session bus with a freshly unlocked gnome-keyring, so
# that the Secret Service tests talk to a real keyring and never to the user's own.
# Usage (inside dbus-run-session): with_keyring.sh PROGRAM [ARGUMENTS...]
set -eu
home=$(mktemp -d)
trap 'kill "$keyring_pid" 2>/dev/null; rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# --unlock reads the new login keyring's password from standard input and keeps running.
printf 'test-keyring' | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
keyring_pid=$!
# Wait (bounded) until the daemon owns the service name, so the bus does not start another.
for _ in $(seq 100); do
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
        grep -q 'boolean true' && break
    sleep 0.1
done
GW_EXPECT_SECRET_SERVICE=1 "$@"
