#!/usr/bin/env bash
# Runs a test where it may mount file systems and give files to another user, as root
# or as a plain user alike: in a private mount namespace, so its mounts never show
# outside and go with it; for a plain user also in a private user namespace, where the
# user is root and the user's subordinate ids (/etc/subuid, /etc/subgid, mapped by
# newuidmap) are the further users. Inside, a tmpfs mounts as for root; a disk image
# mounts through the loop device as root, through fuse2fs otherwise
# (tests/process/kryzel_process.py: Mount, DiskImage).
#
#   mount-rig.sh check          says whether the rig can run here (exit 0) or why not (1)
#   mount-rig.sh run CMD ARG... runs CMD inside it and exits with CMD's status
#
# CMD sees KRYZEL_MOUNT_RIG=1. Where the namespaces are not allowed, CMD runs as it is
# and KRYZEL_MOUNT_RIG_SKIP holds the reason, so the tests that need the rig skip saying
# why (a skip fails the run unless KRYZEL_ALLOW_SKIPS=1).
set -euo pipefail
# Debian keeps mount, mkfs.ext4 and losetup in the system folders, off a plain user's PATH.
export PATH="$PATH:/usr/local/sbin:/usr/sbin:/sbin"

# The unshare arguments, one a line.
unshare_args() {
  local args=(--mount --propagation private)
  if [ "$(id -u)" -ne 0 ]; then
    args+=(--map-root-user)
    if subordinate_ids; then args+=(--map-auto); fi
  fi
  printf '%s\n' "${args[@]}"
}

# Whether newuidmap can map the user's subordinate ids.
subordinate_ids() {
  local user
  user=$(id -un)
  command -v newuidmap >/dev/null 2>&1 && command -v newgidmap >/dev/null 2>&1 \
    && grep -qE "^($user|$(id -u)):" /etc/subuid 2>/dev/null \
    && grep -qE "^($user|$(id -g)):" /etc/subgid 2>/dev/null
}

# Empty when the rig can run, else the reason it cannot.
why_not() {
  local tool out
  for tool in unshare mount umount; do
    command -v "$tool" >/dev/null 2>&1 || { echo "$tool is not installed"; return; }
  done
  mapfile -t args < <(unshare_args)
  if ! out=$(unshare "${args[@]}" sh -c 'd=$(mktemp -d) && mount -t tmpfs -o size=1m tmpfs "$d" && umount "$d" && rmdir "$d"' 2>&1)
  then
    echo "private namespaces are not allowed here (${out:-unshare failed})"
    return
  fi
  if [ "$(id -u)" -ne 0 ]; then
    # Another user's file and a disk image need these as a plain user.
    subordinate_ids || { echo "no subordinate ids for $(id -un) in /etc/subuid and /etc/subgid, or newuidmap (package uidmap) is not installed"; return; }
    command -v fuse2fs >/dev/null 2>&1 || { echo "fuse2fs is not installed"; return; }
    [ -r /dev/fuse ] && [ -w /dev/fuse ] || { echo "/dev/fuse cannot be opened by $(id -un)"; return; }
  fi
}

case "${1:-}" in
  check)
    reason=$(why_not)
    if [ -n "$reason" ]; then
      echo "mount rig unavailable: $reason (the tests that mount file systems cannot run)"
      exit 1
    fi
    echo "mount rig available: the tests that mount file systems run in private namespaces"
    ;;
  run)
    shift
    [ $# -gt 0 ] || { echo "usage: $0 run CMD [ARG...]" >&2; exit 2; }
    reason=$(why_not)
    if [ -n "$reason" ]; then
      KRYZEL_MOUNT_RIG_SKIP="$reason" exec "$@"
    fi
    mapfile -t args < <(unshare_args)
    KRYZEL_MOUNT_RIG=1 exec unshare "${args[@]}" "$@"
    ;;
  *)
    echo "usage: $0 check | run CMD [ARG...]" >&2
    exit 2
    ;;
esac
