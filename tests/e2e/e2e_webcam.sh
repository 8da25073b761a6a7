#!/usr/bin/env bash
# The built program, unmodified, against a USB webcam that lives outside it
# (tests/webcam, loaded before libc): one row per way a real camera behaves.
# Run inside dbus-run-session: the status line is read over AT-SPI.
#   e2e_webcam.sh BROVELTA WEBCAM_LIBRARY ROW [SLOW_DISK]
source "$(dirname "$0")/common.sh"
LIB=$(readlink -f "$2")
BIN=$(readlink -f "$BIN")
ROW=$3
SLOW_DISK=${4:-}
source "$(dirname "$0")/atspi.sh"
HOLDER=
DISK=
DISK_PID=
# The slow disk goes first: x_stop waits for every child.
trap 'rc=$?; kill $ATSPI_BUS $HOLDER 2>/dev/null; if [ -n "$DISK" ]; then fusermount3 -uz "$DISK" || true; kill $DISK_PID 2>/dev/null || true; wait $DISK_PID 2>/dev/null || true; fi; x_stop; rm -rf "$OUT"; exit $rc' EXIT
# Sound is not under test: without a server the recording would wait about
# a second for one, and the wall time of a recording would not be its own.
export BROVELTA_AUDIO=none

mkdir "$OUT/dev"
CAM=$OUT/dev/video0      # a real file, so that another process can hold it
LOG=$OUT/camera.log
: >"$CAM"
# The program as it is built, with the camera in front of libc. A sanitized
# build wants its runtime first; the camera has none of its own.
cat >"$OUT/brovelta" <<EOF
#!/bin/sh
export LD_PRELOAD="$LIB"
export ASAN_OPTIONS="\${ASAN_OPTIONS:+\$ASAN_OPTIONS:}verify_asan_link_order=0"
exec "$BIN"
EOF
chmod +x "$OUT/brovelta"

camera() {  # camera options (tests/webcam/README.md) [program's camera options]
  export BROVELTA_TEST_WEBCAM="path=$CAM,log=$LOG,$1"
  export BROVELTA_CAMERA="$CAM${2:+:$2}"
}

# The capture window's status line: its accessible description.
status() { accessible descriptions; }

# The status line of the newest capture window: each start lays a new one
# over the panel, and the earlier ones keep what they last said.
latest_status() { status | tail -n1; }

wait_status() {  # extended regex, seconds[, reader]: prints the status line that matched
  local s deadline=$((SECONDS + $2))
  while :; do
    s=$("${3:-status}")
    grep -Eq "$1" <<<"$s" && { echo "$s"; return 0; }
    [ $SECONDS -lt $deadline ] || { echo "$s"; return 1; }
    sleep 0.3
  done
}

# wait_status with the deadline as a moment of now_us.
wait_status_until() {  # extended regex, deadline: prints the status line that matched
  local s
  while :; do
    s=$(status)
    grep -Eq "$1" <<<"$s" && { echo "$s"; return 0; }
    [ "$(now_us)" -lt "$2" ] || { echo "$s"; return 1; }
    sleep 0.1
  done
}

wait_log() {  # extended regex, seconds: false when no line of the camera's log matched in time
  local deadline=$((SECONDS + $2))
  until grep -Eq "$1" "$LOG"; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.1
  done
}

monotonic() { python3 -c 'import time; print(time.monotonic())'; }

# save_as, noting on CLOCK_MONOTONIC (the camera's clock) the moment Return
# confirmed the name, in CONFIRMED.
save_as_timed() {  # path
  xdotool() {
    [ "$*" = "key Return" ] && CONFIRMED=$(monotonic)
    command xdotool "$@"
  }
  save_as "$1"
  unset -f xdotool
}

# Message boxes the program opened (a recording cut short says so): closed.
dismiss_boxes() {
  local w
  for w in $(other_windows); do
    xdotool windowactivate --sync "$w" 2>/dev/null || xdotool windowfocus --sync "$w" 2>/dev/null || true
    sleep 0.2
    key Return
    sleep 0.3
  done
}

expect_bmp() {  # file.bmp: read by ImageMagick, the camera's counter in it
  [ -s "$1" ] || fail "no bitmap $1"
  identify "$1" >/dev/null 2>&1 || fail "ImageMagick cannot read $1"
  local n
  n=$(bmp_counter "$1")
  grep -q "^frame $n .* queued" "$LOG" || fail "$1 holds frame $n, which the camera never delivered"
}

# The counter of every picture of an AVI, in file order.
avi_counters() {  # file.avi
  ffmpeg -nostdin -v error -i "$1" -vsync passthrough -vf crop=384:16:0:0 -f rawvideo -pix_fmt gray - |
    python3 -c '
import sys
data = sys.stdin.buffer.read()
size = 384 * 16
for at in range(0, len(data) - size + 1, size):
    f = data[at:at + size]
    n = 0
    for b in range(24):
        mean = sum(f[r * 384 + b * 16 + x] for r in range(16) for x in range(16)) / 256
        n = (n << 1) | (mean >= 128)
    print(n)'
}

expect_rising_counters() {  # file.avi
  avi_counters "$1" | awk 'NR > 1 && $1 <= last { print "frame " $1 " after " last; bad = 1 } { last = $1 } END { exit bad }' ||
    fail "$1: frame counters repeat or go back"
}

# The file lasts as long as the camera took to capture what it holds (the
# camera's log, on the true clock whatever the stamps say): real time kept.
expect_real_time() {  # file.avi tolerance-seconds
  local d span
  d=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$1")
  span=$(avi_counters "$1" | awk 'NR == 1 { f = $1 } { l = $1 } END { print f, l }' |
    { read -r first last
      awk -v f="$first" -v l="$last" '$1 == "frame" && $2 == f { a = $3 } $1 == "frame" && $2 == l { b = $3 }
        $1 == "frame" && $2 == l + 1 { n = $3 } END { if (a && b && n) printf "%.3f", (n - a) / 1e6 }' "$LOG"; })
  [ -n "$span" ] || fail "$1: its frames are not in the camera's log"
  python3 -c "import sys; sys.exit(abs($d - $span) > $2)" || fail "$1 lasts $d s, its frames were captured over $span s"
}

burst_and_save() {  # file.bmp
  click bCapturarFrame
  click bGuardarImagen
  save_as "$1"
  wait_file "$1" 500 || true   # judged, and named when missing, below
  expect_bmp "$1"
}

record() {  # file.avi seconds: sets STOPPED to the moment Esc was pressed
  click bGuardarVideo
  save_as_timed "$1"
  sleep "$2"
  STOPPED=$(monotonic)
  key Escape
  sleep 1
  dismiss_boxes
}

close_app() {
  click bCerrar
  app_wait_exit 10
  [ "$APP_RC" = 0 ] || fail "exit code $APP_RC"
}

# 1. Left started for longer than a silent camera is given, it is not taken
# for one: the stream stays MJPEG, and a camera with nothing else goes on.
left_started() {  # model
  camera "model=$1"
  app_start "$OUT/brovelta"
  click bIniciarCamara
  sleep 6
  burst_and_save "$OUT/left.bmp"
  record "$OUT/left.avi" 3
  shot "$OUT/left.png"
  [ -n "${BROVELTA_E2E_KEEP:-}" ] && cp "$OUT/left.png" "$BROVELTA_E2E_KEEP/"
  ! grep -E "trying|camera lost" "$X_DIR/app.err" || fail "a camera left started was taken for a silent one"
  grep '^streamon ' "$LOG" | tail -n1 | grep -q ' MJPG ' || fail "the stream left MJPEG: $(grep '^streamon' "$LOG")"
  expect_finished_avi "$OUT/left.avi" "recording after a wait"
  close_app
}

row_started() { left_started c920; }
row_started_mjpegonly() { left_started mjpegonly; }

# 2. A recording holds what the camera saw after the name was confirmed:
# nothing kept from the burst, nothing counted lost.
row_old_frames() {
  camera model=c920
  app_start "$OUT/brovelta"
  click bIniciarCamara
  sleep 1
  burst_and_save "$OUT/old.bmp"
  sleep 4
  record "$OUT/old.avi" 5
  local s first stamp fps
  s=$(status)
  grep -Eq 'grabados [0-9]+ fotogramas, 0 perdidos' <<<"$s" || fail "status line: $s"
  expect_finished_avi "$OUT/old.avi" "recording after a burst"
  expect_rising_counters "$OUT/old.avi"
  first=$(avi_counters "$OUT/old.avi" | awk "NR == 1")
  stamp=$(awk -v n="$first" '$1 == "frame" && $2 == n { print $3; exit }' "$LOG")
  [ -n "$stamp" ] || fail "the first recorded frame ($first) is not in the camera's log"
  fps=$(awk '$1 == "streamon" && $2 != "refused" { f = $4 } END { print f }' "$LOG")
  python3 -c "import sys; sys.exit($stamp < ($CONFIRMED - 1 / $fps - 0.05) * 1e6)" ||
    fail "the first recorded frame ($first) was captured $(python3 -c "print(round($CONFIRMED - $stamp / 1e6, 3))") s before the name was confirmed"
  close_app
}

# 3. A mode the bus cannot carry: not a full disk, and a lighter mode runs.
row_bandwidth() {
  # 720p needs more than this bus; a smaller size at the same rate fits, and
  # is wide enough to carry the counter.
  camera model=generic1080,bus=8000000 size=1280x720
  app_start "$OUT/brovelta"
  click bIniciarCamara
  # Within the 2 s the camera was given before: a mode it took, then the
  # status line saying so.
  local s mode until=$(($(now_us) + 2000000))
  until grep -Eq '^streamon [^r]' "$LOG"; do
    [ "$(now_us)" -lt "$until" ] || fail "no lighter mode was tried; status line: $(status)"
    sleep 0.1
  done
  mode=$(awk '$1 == "streamon" && $2 != "refused" { m = $3 } END { print m }' "$LOG")
  [ -n "$mode" ] || fail "no lighter mode was tried; status line: $(status)"
  s=$(wait_status_until "${mode/x/×}" "$until") ||
    fail "the status line does not say the mode taken ($mode): $s"
  ! grep -q 'disco lleno' <<<"$s" || fail "a narrow bus is called a full disk: $s"
  grep -q '^streamon refused' "$LOG" || fail "the row did not meet the bus limit: $(cat "$LOG")"
  burst_and_save "$OUT/bus.bmp"
  close_app
}

row_permission() {
  camera model=c920,deny
  app_start "$OUT/brovelta"
  click bIniciarCamara
  # Within the second the program was given before.
  local s until=$(($(now_us) + 1000000))
  s=$(wait_status_until '[Pp][Ee][Rr][Mm][Ii][Ss][Oo]' "$until") ||
    fail "the status line does not say the user may not use the camera: $s"
  ! grep -q 'disco lleno' <<<"$s" || fail "status line: $s"
  until grep -i 'group' "$X_DIR/app.err" | grep -qw 'video'; do
    [ "$(now_us)" -lt "$until" ] || fail "stderr does not mention the video group"
    sleep 0.1
  done
  close_app
}

row_busy() {
  cp "$(command -v sleep)" "$OUT/firefox"
  "$OUT/firefox" 300 <"$CAM" &
  HOLDER=$!
  camera model=c920,busy
  app_start "$OUT/brovelta"
  click bIniciarCamara
  sleep 1
  local s
  s=$(status)
  grep -q 'ocupada' <<<"$s" || fail "status line: $s"
  grep -q 'firefox' <<<"$s" || fail "the status line does not name the program holding the camera: $s"
  close_app
}

# What already holds on a real camera.
row_unplug() {
  camera model=c920,unplug=90
  app_start "$OUT/brovelta"
  click bIniciarCamara
  sleep 0.5
  click bGuardarVideo
  save_as "$OUT/unplug.avi"
  wait_log '^unplug' 8 || fail "the camera was not unplugged"
  sleep 1.5
  dismiss_boxes
  local s
  s=$(status)
  grep -q 'desconectada' <<<"$s" || fail "status line after the unplug: $s"
  expect_finished_avi "$OUT/unplug.avi" "recording cut by an unplug"
  click bDetener
  sleep 0.5
  click bIniciarCamara
  sleep 1
  burst_and_save "$OUT/replugged.bmp"
  close_app
}

faulty_frames() {  # camera options
  camera "$1"
  app_start "$OUT/brovelta"
  click bIniciarCamara
  sleep 1
  burst_and_save "$OUT/faulty.bmp"
  record "$OUT/faulty.avi" 3
  expect_finished_avi "$OUT/faulty.avi" "recording"
  expect_rising_counters "$OUT/faulty.avi"
  close_app
}

row_bad_buffers() { faulty_frames model=c920,short=7,error=11,empty=13; }
row_jpeg_quirks() { faulty_frames model=c920,nodht,pad; }

stamps() {  # camera options
  camera "$1"
  app_start "$OUT/brovelta"
  click bIniciarCamara
  sleep 0.5
  click bCapturarFrame
  record "$OUT/stamps.avi" 4
  expect_finished_avi "$OUT/stamps.avi" "recording"
  expect_real_time "$OUT/stamps.avi" 0.4
  close_app
}

row_realtime() { stamps model=c920,realtime; }
row_jump_back() { stamps model=c920,jumpback=60; }
row_slow() { stamps model=c920,rate=8; }

# 5. A camera that stops sending during a recording is told, and the
# recording stays alive and stoppable.
row_stall() {
  camera model=c920,stall=100
  app_start "$OUT/brovelta"
  click bIniciarCamara
  sleep 0.3
  click bGuardarVideo
  save_as "$OUT/stall.avi"
  wait_log '^stall' 8 || fail "the camera did not stall"
  local s before after
  s=$(wait_status 'no envía' 3) || fail "3 s after the camera stopped the status line says: $s"
  before=$(grep -o '● [0-9:]*' <<<"$s" || true)
  sleep 2
  after=$(status | grep -o '● [0-9:]*' || true)
  [ -n "$after" ] && [ "$before" != "$after" ] || fail "the elapsed time stopped at '$before' ('$after')"
  key Escape
  sleep 1
  dismiss_boxes
  expect_finished_avi "$OUT/stall.avi" "recording of a stalled camera"
  close_app
}

# 6. Cameras come and go while the program runs: each start looks for them
# again, by the same rules, and names the one it found by its card. The
# program gets a /dev of its own (a mount namespace), where the test makes
# and removes the camera's node as udev does for a USB camera.
private_dev() {
  unshare -m true 2>/dev/null || { echo "SKIP: no mount namespace (needs root)"; exit 77; }
  cat >"$OUT/private-dev.sh" <<SH
set -e
real="$OUT/real-dev"
mkdir -p "\$real"
mount --rbind /dev "\$real"
mount -t tmpfs -o mode=755 dev /dev
for n in null zero full random urandom tty; do
  [ -e "\$real/\$n" ] || continue
  : >"/dev/\$n"
  mount --bind "\$real/\$n" "/dev/\$n"
done
for d in shm pts; do
  [ -d "\$real/\$d" ] || continue
  mkdir "/dev/\$d"
  mount --rbind "\$real/\$d" "/dev/\$d"
done
ln -s /proc/self/fd /dev/fd
umount -l "\$real"
export LD_PRELOAD="$LIB"
export ASAN_OPTIONS="\${ASAN_OPTIONS:+\$ASAN_OPTIONS:}verify_asan_link_order=0"
exec "$BIN"
SH
  # unshare and sh exec in turn: the program keeps the pid app_start sees.
  printf '#!/bin/sh\nexec unshare -m sh "%s"\n' "$OUT/private-dev.sh" >"$OUT/brovelta"
}

row_plug_late() {
  private_dev
  unset BROVELTA_CAMERA
  export BROVELTA_TEST_WEBCAM="path=/dev/video0,log=$LOG,model=c920"
  app_start "$OUT/brovelta"
  local node="/proc/$APP_PID/root/dev/video0" s
  click bIniciarCamara
  s=$(wait_status 'Patrón de prueba' 5 latest_status) || fail "with no camera plugged in the status line says: $s"
  click bDetener
  sleep 0.3
  : >"$node"
  click bIniciarCamara
  s=$(wait_status 'HD Pro Webcam C920 \(/dev/video0\)' 5 latest_status) ||
    fail "the camera plugged in while the program ran is not used; status line: $s"
  echo "plugged in: $s"
  grep -q '^streamon ' "$LOG" || fail "the camera plugged in was never started"
  burst_and_save "$OUT/plugged.bmp"
  click bDetener
  sleep 0.3
  rm "$node"
  click bIniciarCamara
  s=$(wait_status 'Patrón de prueba' 5 latest_status) || fail "with the camera pulled out the status line says: $s"
  echo "pulled out: $s"
  close_app
}

row_plug_late_path() {
  camera model=c920
  rm "$CAM"
  app_start "$OUT/brovelta"
  local s
  click bIniciarCamara
  s=$(wait_status 'Sin cámara' 5 latest_status) || fail "with the camera not plugged in the status line says: $s"
  echo "not plugged in: $s"
  click bDetener
  sleep 0.3
  : >"$CAM"
  click bIniciarCamara
  s=$(wait_status 'HD Pro Webcam C920 \(' 5 latest_status) ||
    fail "the camera asked for by path is not named by its card once plugged in; status line: $s"
  echo "plugged in: $s"
  burst_and_save "$OUT/plugged.bmp"
  close_app
}

# 7. A camera that agrees to 1280x720 MJPEG and sends 640x480 JPEGs: the
# picture, the still and the recording are what the frames say.
row_other_size() {
  camera model=c920,jpeg=640x480 size=1280x720,format=mjpeg
  app_start "$OUT/brovelta"
  local s size
  click bIniciarCamara
  sleep 1
  burst_and_save "$OUT/other.bmp"
  s=$(latest_status)
  echo "after the burst: $s"
  ! grep -q 'Sin imagen' <<<"$s" || fail "the burst got no picture: $s"
  grep -q '640×480' <<<"$s" || fail "the status line does not say the size the camera sends: $s"
  size=$(identify -format '%wx%h' "$OUT/other.bmp")
  [ "$size" = 640x480 ] || fail "the still is $size"
  record "$OUT/other.avi" 3
  s=$(latest_status)
  echo "after the recording: $s"
  grep -Eq 'grabados [1-9][0-9]+ fotogramas' <<<"$s" || fail "status line after the recording: $s"
  ! grep -q 'interrumpida' <<<"$s" || fail "status line after the recording: $s"
  expect_finished_avi "$OUT/other.avi" "recording of 640x480 JPEGs"
  expect_rising_counters "$OUT/other.avi"
  size=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0:s=x "$OUT/other.avi")
  [ "$size" = 640x480 ] || fail "the recording is $size"
  close_app
}

# 8. A recording that gets no frame at all (the camera stopped sending
# before it began) is a failure with its reason, and leaves no file.
row_no_frames() {
  camera model=c920,stall=40
  app_start "$OUT/brovelta"
  local s
  click bIniciarCamara
  sleep 0.5
  click bCapturarFrame
  wait_log '^stall' 8 || fail "the camera did not stall"
  click bGuardarVideo
  save_as "$OUT/none.avi"
  sleep 3
  key Escape
  sleep 1
  s=$(latest_status)
  echo "after the recording: $s"
  [ -n "$(xdotool search --onlyvisible --pid "$APP_PID" --name '^Error$' 2>/dev/null | grep -v "^$APP_WID$" || true)" ] ||
    fail "no error box after a recording without a frame; status line: $s"
  grep -q 'no envía imágenes' <<<"$s" || fail "the status line does not say why nothing was recorded: $s"
  ! grep -q 'grabados 0 fotogramas' <<<"$s" || fail "told as a recording of nothing: $s"
  [ ! -e "$OUT/none.avi" ] || fail "a recording without a frame left a file ($(stat -c %s "$OUT/none.avi") bytes)"
  dismiss_boxes
  close_app
}

# 9. A node with H.264 alone asked for by path: the status line says it has
# no format we can show.
row_h264_node() {
  camera model=h264only
  app_start "$OUT/brovelta"
  local s
  click bIniciarCamara
  s=$(wait_status 'Sin cámara' 5 latest_status) || fail "status line: $s"
  echo "status line: $s"
  grep -q 'sin formato que se pueda mostrar' <<<"$s" ||
    fail "the status line does not say the node has no format we can show: $s"
  close_app
}

# 15. A slow disk under the recording (tests/slow_disk, FUSE, passing
# through to a folder): the camera never waits for it.
mount_slow_disk() {  # fuse options
  [ -n "$SLOW_DISK" ] && [ -x "$SLOW_DISK" ] || { echo "SKIP: no slow disk built (libfuse3)"; exit 77; }
  [ -c /dev/fuse ] && command -v fusermount3 >/dev/null || { echo "SKIP: no FUSE here"; exit 77; }
  mkdir "$OUT/disk" "$OUT/slow"
  "$SLOW_DISK" "$OUT/disk" "$OUT/slow" -f -o "$1" </dev/null >/dev/null 2>"$OUT/slow_disk.log" &
  DISK_PID=$!
  local _
  for _ in $(seq 50); do
    mountpoint -q "$OUT/slow" && { DISK=$OUT/slow; return 0; }
    sleep 0.1
  done
  echo "SKIP: the slow disk cannot be mounted here"
  exit 77
}

# Counters that never skip: not one frame lost.
expect_every_frame() {  # file.avi
  avi_counters "$1" | awk 'NR > 1 && $1 != last + 1 { print "frame " $1 " after " last; bad = 1 } { last = $1 } END { exit bad }' ||
    fail "$1: frames missing"
}

# The camera at `size` MJPEG on a USB 3 bus, which carries 1080p at 30 fps.
slow_disk_camera() {  # size [camera options]
  camera "${2:-model=c920,bus=60000000}" "size=$1,format=mjpeg"
  app_start "$OUT/brovelta"
  click bIniciarCamara
  local s
  s=$(wait_status "${1/x/×} MJPEG · 30 fps" 5) || fail "the camera does not run $1 MJPEG: $s"
}

# A disk that stalls for seconds every few MB loses nothing and keeps real
# time; the window says nothing of the disk or of the camera's rate.
slow_disk_stalls() {  # size stall_ms bytes_between_stalls [camera options]
  mount_slow_disk "stall_every=$3,stall_ms=$2"
  slow_disk_camera "$1" "${4:-}"
  record "$DISK/slow.avi" 5
  local s stalls
  s=$(wait_status 'grabados [0-9]+ fotogramas' 20) || fail "no end of recording: $s"
  stalls=$(grep -c '^stall' "$OUT/slow_disk.log" || true)
  [ "$stalls" -ge 1 ] || fail "the disk never stalled"
  echo "after $stalls stalls of $2 ms: $s"
  grep -Eq 'grabados [0-9]+ fotogramas, 0 perdidos' <<<"$s" || fail "status line after $stalls stalls: $s"
  ! grep -q 'cámara a\|disco' <<<"$s" || fail "a slow disk told as something else: $s"
  expect_finished_avi "$DISK/slow.avi" "recording on a stalling disk"
  expect_every_frame "$DISK/slow.avi"
  expect_real_time "$DISK/slow.avi" 0.1
  close_app
}
row_slow_disk_stalls_720() { slow_disk_stalls 1280x720 1500 3000000; }
row_slow_disk_stalls_1080() { slow_disk_stalls 1920x1080 2000 3000000; }
# 4K on USB 3: a second's stall.
row_slow_disk_stalls_4k() { slow_disk_stalls 3840x2160 1000 6000000 model=brio; }

# A disk slower than the stream (half its rate): frames are left out as the disk's, the
# file keeps real time, and the window says the disk cannot keep up, not
# that the camera is slow.
row_slow_disk_slower() {
  # The outside camera's 1080p MJPEG runs at some 1.3 MB/s.
  mount_slow_disk rate=600000
  slow_disk_camera 1920x1080
  click bGuardarVideo
  save_as "$DISK/slower.avi"
  local s
  s=$(wait_status 'el disco no da abasto' 20) || fail "the window never said the disk was behind: $s"
  ! grep -q 'cámara a\| a [0-9.]* fps' <<<"$s" || fail "a slow disk told as a slow camera: $s"
  key Escape
  # What is queued is written out first, and the window says so.
  s=$(wait_status 'terminando el archivo' 3) || fail "no word of the file being finished: $s"
  s=$(wait_status 'grabados [0-9]+ fotogramas' 40) || fail "no end of recording: $s"
  grep -Eq 'perdidos \([0-9]+ porque el disco no daba abasto\)' <<<"$s" || fail "losses not told as the disk's: $s"
  ! grep -q 'cámara a' <<<"$s" || fail "a slow disk told as a slow camera: $s"
  grep -q 'the disk could not keep up' "$X_DIR/app.err" || fail "nothing on stderr about the disk"
  dismiss_boxes
  expect_finished_avi "$DISK/slower.avi" "recording on a slow disk"
  expect_rising_counters "$DISK/slower.avi"
  expect_real_time "$DISK/slower.avi" 0.1
  close_app
}

declare -F "row_$ROW" >/dev/null || fail "no row $ROW"
"row_$ROW"
echo "PASS: webcam $ROW"
