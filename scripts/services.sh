# Sourced by test.sh: starts what the whole-process tests need and stops it again.
XVFB_PID=""
start_services() {
  if [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null; then
    local n
    for n in $(seq 90 120); do
      if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
        Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
        XVFB_PID=$!
        export DISPLAY=":$n"
        break
      fi
    done
    for _ in $(seq 50); do
      [ -e "/tmp/.X11-unix/X${DISPLAY#:}" ] && break
      sleep 0.1
    done
  fi
  # The smart-card tests start their own rig (a private pcscd) through card-rig.sh; say
  # up front whether they can run here or will skip.
  "$(dirname "${BASH_SOURCE[0]}")/card-rig.sh" check || true
}
stop_services() {
  if [ -n "$XVFB_PID" ]; then kill "$XVFB_PID" 2>/dev/null || true; fi
}
