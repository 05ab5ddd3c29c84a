#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it on the built-in bench
# (or on the bench file named by DRIVECRAFTS_BENCH).  Extra arguments go to the program.
#
# Without a display (neither DISPLAY nor WAYLAND_DISPLAY set, and no QT_QPA_PLATFORM
# chosen) the window is served through Qt's VNC platform plugin, reachable from this
# machine only: the plugin listens on every interface it sees, so the program runs in a
# network namespace of its own whose only interface is its loopback, and a bridge on
# 127.0.0.1 leads a viewer in.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target drivecrafts

program=build/app/drivecrafts
if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" || -n "${QT_QPA_PLATFORM:-}" ]]; then
  exec "$program" "$@"
fi

# The first port from 5900 on that nothing on this machine answers.
port=""
for candidate in $(seq 5900 5999); do
  if ! (: <"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then
    port=$candidate
    break
  fi
done
if [[ -z "$port" ]]; then
  echo "No display found, and no free port from 5900 to 5999 for VNC." >&2
  exit 1
fi
if ! unshare --net true 2>/dev/null; then
  echo "No display found, and no network namespace can be made here (unshare --net):" >&2
  echo "the VNC plugin would listen on every interface, so the window is not served." >&2
  exit 1
fi

bridge_dir=$(mktemp -d)
socket="$bridge_dir/vnc.socket"
socat "TCP-LISTEN:$port,bind=127.0.0.1,reuseaddr,fork" "UNIX-CONNECT:$socket" &
bridge=$!
trap 'kill "$bridge" 2>/dev/null || true; rm -rf "$bridge_dir"' EXIT

echo "No display found (DISPLAY and WAYLAND_DISPLAY are not set): serving the window through Qt's VNC platform plugin."
echo "Connect a VNC viewer to 127.0.0.1:$port (display :$((port - 5900))); it is reachable from this machine only."

# Inside the namespace: its loopback up, the plugin on port 5900 there, and the other end
# of the bridge; the program's exit status is the script's.
set +e
unshare --net -- bash -c '
  ip link set lo up || exit 1
  socat "UNIX-LISTEN:$1,fork" TCP:127.0.0.1:5900 &
  inner=$!
  shift
  QT_QPA_PLATFORM="vnc:size=1024x768:port=5900" "$@"
  status=$?
  kill "$inner" 2>/dev/null
  exit $status
' bash "$socket" "$program" "$@"
status=$?
exit $status
