#!/bin/sh
# Runs a command on its own D-Bus session bus with a fresh, unlocked
# gnome-keyring, so keyring tests never see the developer's own keyring and
# never meet an unlock prompt (there is no display to show one).
#
# Usage: with-keyring.sh COMMAND [ARGS...]
set -eu

if [ "$#" -eq 0 ]; then
    echo "usage: $0 COMMAND [ARGS...]" >&2
    exit 2
fi
for tool in dbus-run-session gnome-keyring-daemon; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "$0: $tool not found (apt-get install dbus gnome-keyring libsecret-1-0)" >&2
        exit 1
    fi
done

# The daemon keeps its sockets under XDG_RUNTIME_DIR and socket paths are
# limited to about 100 bytes, so stay in a short temporary folder.
root=$(mktemp -d "${TMPDIR:-/tmp}/brv-keyring.XXXXXX")
trap 'rm -rf "$root"' EXIT
mkdir -m 0700 "$root/home" "$root/data" "$root/runtime"
chmod 0700 "$root"

export HOME="$root/home"
export XDG_DATA_HOME="$root/data"
export XDG_RUNTIME_DIR="$root/runtime"
# Tells the test it talks to this throw-away keyring.
export BRV_KEYRING=private
# A desktop hint could steer QtKeychain to KWallet; the Secret Service is
# what runs here. Without a display any unlock prompt fails at once instead
# of waiting for a click that never comes.
unset DBUS_SESSION_BUS_ADDRESS XDG_CURRENT_DESKTOP DESKTOP_SESSION \
      KDE_FULL_SESSION KDE_SESSION_VERSION GNOME_DESKTOP_SESSION_ID \
      DISPLAY WAYLAND_DISPLAY

# --unlock with a password on stdin creates the "login" collection, unlocks
# it and makes it the default alias before the daemon returns, so the first
# write needs no prompt. The daemon leaves when the session bus goes away.
status=0
dbus-run-session -- sh -c '
    printf %s brevora-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null ||
        { echo "with-keyring.sh: gnome-keyring-daemon did not start" >&2; exit 1; }
    exec "$@"' with-keyring "$@" || status=$?
exit "$status"
