#!/usr/bin/env bash
# The smart-card test rig: a pcscd of its own with the two virtual readers of vpcd, in a
# private mount, network and process namespace (its own tmpfs on /run/pcscd, loopback
# only, no USB devices), so it never meets a system pcscd, a real reader or the network.
#
#   card-rig.sh check          says whether the rig can run here (exit 0) or why not (1)
#   card-rig.sh run CMD ARG... starts a fresh rig, runs CMD inside it, stops the rig and
#                              exits with CMD's status
#
# CMD sees KRYZEL_CARD_RIG=1 and KRYZEL_VPCD_PORT, the port of the first virtual reader
# ("Virtual PCD 00 00"; the second, "Virtual PCD 00 01", listens on the next port). A
# card is put in by connecting to that port (tests/keys/virtual_card.py). Where
# namespaces are not allowed, CMD runs without a rig and KRYZEL_CARD_RIG_SKIP holds the
# reason, so the card tests skip saying why (a skip fails the run unless KRYZEL_ALLOW_SKIPS=1).
set -euo pipefail
# Debian keeps pcscd, ip and mount in the system folders, off a plain user's PATH.
export PATH="$PATH:/usr/local/sbin:/usr/sbin:/sbin"

VPCD_DRIVER=/usr/lib/pcsc/drivers/serial/libifdvpcd.so
VPCD_PORT=35963          # 0x8C7B, the driver's default
SOCKET_DIR=/run/pcscd    # where pcscd and the PC/SC library meet

unshare_args() {
  local args=(--mount --net --pid --fork --kill-child --mount-proc)
  if [ "$(id -u)" -ne 0 ]; then args+=(--map-root-user); fi
  printf '%s\n' "${args[@]}"
}

# Empty when the rig can run, else the reason it cannot.
why_not() {
  local tool
  for tool in unshare pcscd ip mount; do
    command -v "$tool" >/dev/null 2>&1 || { echo "$tool is not installed"; return; }
  done
  [ -e "$VPCD_DRIVER" ] || { echo "the vpcd driver (package vsmartcard-vpcd) is not installed"; return; }
  if [ ! -d "$SOCKET_DIR" ]; then
    mkdir -p "$SOCKET_DIR" 2>/dev/null || { echo "cannot make $SOCKET_DIR to mount over"; return; }
  fi
  local out
  mapfile -t args < <(unshare_args)
  if ! out=$(unshare "${args[@]}" sh -c "mount -t tmpfs -o size=1m tmpfs '$SOCKET_DIR' && ip link set lo up" 2>&1)
  then
    echo "private namespaces are not allowed here (${out:-unshare failed})"
  fi
}

# Runs inside the namespaces: sets up, starts pcscd, runs the command, stops pcscd.
inside() {
  ip link set lo up
  mount -t tmpfs -o size=1m,mode=0755 kryzel-pcscd "$SOCKET_DIR"
  # No real USB reader shows up in the rig's pcscd.
  if [ -d /dev/bus/usb ]; then mount -t tmpfs -o size=4k,mode=0755 kryzel-no-usb /dev/bus/usb || true; fi
  local conf="$SOCKET_DIR/kryzel-readers" log="$SOCKET_DIR/kryzel-pcscd.log"
  mkdir -m 0755 "$conf"
  cat >"$conf/vpcd" <<EOF
FRIENDLYNAME "Virtual PCD"
DEVICENAME   /dev/null:$VPCD_PORT
LIBPATH      $VPCD_DRIVER
CHANNELID    $VPCD_PORT
EOF
  pcscd --foreground --config "$conf" >"$log" 2>&1 &
  local pcscd_pid=$!
  for _ in $(seq 400); do
    [ -S "$SOCKET_DIR/pcscd.comm" ] && break
    if ! kill -0 "$pcscd_pid" 2>/dev/null; then break; fi
    sleep 0.05
  done
  if [ ! -S "$SOCKET_DIR/pcscd.comm" ]; then
    echo "card-rig: pcscd did not start:" >&2
    cat "$log" >&2
    kill "$pcscd_pid" 2>/dev/null || true
    exit 1
  fi
  local status=0
  KRYZEL_CARD_RIG=1 KRYZEL_VPCD_PORT=$VPCD_PORT "$@" || status=$?
  kill "$pcscd_pid" 2>/dev/null || true
  wait "$pcscd_pid" 2>/dev/null || true
  exit "$status"
}

case "${1:-}" in
  check)
    reason=$(why_not)
    if [ -n "$reason" ]; then
      echo "card rig unavailable: $reason (the smart-card tests cannot run)"
      exit 1
    fi
    echo "card rig available: the smart-card tests run against pcscd and vpcd"
    ;;
  run)
    shift
    [ $# -gt 0 ] || { echo "usage: $0 run CMD [ARG...]" >&2; exit 2; }
    reason=$(why_not)
    if [ -n "$reason" ]; then
      KRYZEL_CARD_RIG_SKIP="$reason" exec "$@"
    fi
    mapfile -t args < <(unshare_args)
    exec unshare "${args[@]}" "$0" --inside "$@"
    ;;
  --inside)
    shift
    inside "$@"
    ;;
  *)
    echo "usage: $0 check | run CMD [ARG...]" >&2
    exit 2
    ;;
esac
