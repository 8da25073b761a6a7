# Shared start of every end-to-end test: a private X server with a window
# manager, the program's binary as $1, a scratch folder, and fail().
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/../../scripts/xsession.sh"
BIN=$1
OUT=$(mktemp -d /tmp/brovelta-e2e.XXXXXX)
trap 'rc=$?; x_stop; rm -rf "$OUT"; exit $rc' EXIT
for tool in Xvfb xdotool xclip openbox import python3 ffmpeg ffprobe; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool missing"; exit 77; }
done
fail() {
  echo "FAIL: $*" >&2
  shot "$OUT/failure.png" 2>/dev/null && cp "$OUT/failure.png" "/tmp/brovelta-e2e-failure-$(basename "$0" .sh).png" || true
  ls -la "$OUT" >&2 || true
  [ -f "$X_DIR/app.err" ] && sed 's/^/  app: /' "$X_DIR/app.err" >&2
  exit 1
}
running() { kill -0 "$APP_PID" 2>/dev/null; }
# Windows of the program other than the main one (dialogs, message boxes).
other_windows() {
  xdotool search --onlyvisible --pid "$APP_PID" --name '.' 2>/dev/null | grep -v "^$APP_WID$" || true
}
x_start with-wm
