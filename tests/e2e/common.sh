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
  # Kept past the scratch folder, under a name of its own: tests run side by
  # side, and the same test may fail in two builds at once.
  local keep
  if shot "$OUT/failure.png" 2>/dev/null &&
     keep=$(mktemp "${TMPDIR:-/tmp}/brovelta-e2e-failure-$(basename "$0" .sh).XXXXXX") &&
     mv "$keep" "$keep.png" && cp "$OUT/failure.png" "$keep.png"; then
    echo "screenshot: $keep.png" >&2
  fi
  ls -la "$OUT" >&2 || true
  [ -f "$X_DIR/app.err" ] && sed 's/^/  app: /' "$X_DIR/app.err" >&2
  exit 1
}
running() { kill -0 "$APP_PID" 2>/dev/null; }
# The wall clock in microseconds: deadlines of a fraction of a second, which
# $SECONDS cannot keep.
now_us() { echo "${EPOCHREALTIME//[!0-9]/}"; }
# A file the program saves, there within `ms`: it writes under a temporary
# name and renames, so a file that is there is whole.
wait_file() {  # path ms
  local until=$(($(now_us) + $2 * 1000))
  until [ -f "$1" ]; do
    [ "$(now_us)" -lt "$until" ] || return 1
    sleep 0.05
  done
}
# Windows of the program other than the main one (dialogs, message boxes).
other_windows() {
  xdotool search --onlyvisible --pid "$APP_PID" --name '.' 2>/dev/null | grep -v "^$APP_WID$" || true
}
x_start with-wm

# What an AVI's first RIFF says of itself and what it holds: the main
# header's frame count, the video stream's length, the idx1 entries (-1
# without an idx1), the video chunks in movi and how many of them hold a
# picture (empty ones repeat the one before).
avi_counts() {  # file.avi
  python3 - "$1" <<'PY'
import struct, sys
f = open(sys.argv[1], 'rb')
def chunk(at):
    f.seek(at)
    h = f.read(12)
    return (h[:4], struct.unpack('<I', h[4:8])[0], h[8:12]) if len(h) >= 8 else (None, 0, b'')
tag, size, kind = chunk(0)
assert tag == b'RIFF' and kind == b'AVI ', 'not an AVI'
end = 8 + size
avih = strh = idx1 = -1
chunks = filled = 0
at = 12
while at + 8 <= end:
    tag, size, kind = chunk(at)
    if tag == b'LIST' and kind == b'hdrl':
        f.seek(at + 12 + 8 + 16); avih, = struct.unpack('<I', f.read(4))
        inner = at + 12
        while inner + 8 <= at + 8 + size:
            t, s, k = chunk(inner)
            if t == b'LIST' and k == b'strl':
                f.seek(inner + 12 + 8 + 32); strh, = struct.unpack('<I', f.read(4))
                break
            inner += 8 + s + (s & 1)
    elif tag == b'LIST' and kind == b'movi':
        inner = at + 12
        while inner + 8 <= at + 8 + size:
            t, s, k = chunk(inner)
            if t == b'00dc':
                chunks += 1
                filled += s > 0
            inner += 8 + s + (s & 1)
    elif tag == b'idx1':
        idx1 = size // 16
    at += 8 + size + (size & 1)
print(avih, strh, idx1, chunks, filled)
PY
}

# A recording that was finished, not cut off: indexed, its headers counting
# exactly the chunks it holds, and every picture decoded without a word.
expect_finished_avi() {  # file.avi what
  [ -s "$1" ] || fail "$2: no file"
  local counts avih strh idx1 chunks filled errors decoded
  counts=$(avi_counts "$1") || fail "$2: unreadable AVI"
  read -r avih strh idx1 chunks filled <<<"$counts"
  [ "$idx1" -ge 0 ] || fail "$2: no idx1 ($counts)"
  [ "$avih" = "$chunks" ] && [ "$strh" = "$chunks" ] && [ "$idx1" = "$chunks" ] ||
    fail "$2: headers and index do not count the chunks (avih strh idx1 chunks filled: $counts)"
  [ "$filled" -ge 10 ] || fail "$2: only $filled pictures"
  errors=$(ffmpeg -nostdin -v error -i "$1" -f null - 2>&1)
  [ -z "$errors" ] || fail "$2: ffmpeg: $errors"
  decoded=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$1")
  [ "$decoded" = "$filled" ] || fail "$2: ffprobe decoded $decoded of $filled pictures"
}
