# Sourced by the scripts that need a virtual display. start_xvfb SCREEN [XVFB-OPTIONS...]
# starts Xvfb with the screen given (for example 1280x800x24) on a display number that the
# server itself picks and holds (-displayfd), so two runs started together cannot both
# take the same one; it returns once the server accepts clients, with DISPLAY exported and
# the server's process id in XVFB_PID. The caller stops the server (kill "$XVFB_PID").
start_xvfb() {
  local screen=$1 dir number=""
  shift
  dir=$(mktemp -d)
  mkfifo "$dir/display"
  # The server writes the number to the pipe once it is ready for clients.
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp "$@" 3>"$dir/display" </dev/null >/dev/null 2>&1 &
  XVFB_PID=$!
  read -r -t 60 number <"$dir/display" || true
  rm -rf "$dir"
  if [ -z "$number" ]; then
    echo "Xvfb did not start within 60 s" >&2
    kill "$XVFB_PID" 2>/dev/null || true
    return 1
  fi
  export DISPLAY=:$number
}
