# Sourced by test.sh: starts what the whole-process tests need and stops it again.
XVFB_PID=""
start_services() {
  if [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null; then
    # Xvfb picks a free display itself and writes its number once it takes connections:
    # two test runs starting at once never share (and later lose) one display.
    local number
    number=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$number" >/dev/null 2>&1 &
    XVFB_PID=$!
    for _ in $(seq 600); do
      if [ -s "$number" ] && grep -q '^[0-9][0-9]*$' "$number"; then
        export DISPLAY=":$(head -n 1 "$number")"
        break
      fi
      kill -0 "$XVFB_PID" 2>/dev/null || break
      sleep 0.1
    done
    rm -f "$number"
    [ -n "${DISPLAY:-}" ] || echo "Xvfb did not start; the X11 and whole-process tests cannot run" >&2
  fi
  # The smart-card tests start their own rig (a private pcscd) through card-rig.sh, the
  # tests that mount file systems theirs through mount-rig.sh; say up front whether they
  # can run here.
  "$(dirname "${BASH_SOURCE[0]}")/card-rig.sh" check || true
  "$(dirname "${BASH_SOURCE[0]}")/mount-rig.sh" check || true
}
stop_services() {
  if [ -n "$XVFB_PID" ]; then kill "$XVFB_PID" 2>/dev/null || true; fi
}
