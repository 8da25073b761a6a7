#!/usr/bin/env bash
# Runs Brovelta. On a desktop it opens the window (the first camera, or the
# built-in test pattern when none is attached). Without a display it plays
# one typical session under a private X server with real mouse and keyboard
# input: start, burst, save an image, record three seconds, stop, close. It
# leaves screenshots, the BMP and the AVI in a folder and prints its path.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh >&2
bin="$PWD/build/brovelta"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$bin"
fi

out=$(mktemp -d /tmp/brovelta-demo.XXXXXX)
source scripts/xsession.sh
trap x_stop EXIT
x_start with-wm
app_start "$bin"

step() { echo "  $1" >&2; }
step "window shown";                 shot "$out/1-inicio.png"
click bIniciarCamara; sleep 1;       step "camera started";   shot "$out/2-camara-iniciada.png"
click bCapturarFrame; sleep 1;       step "burst under way (shown live)"; shot "$out/3-rafaga.png"
sleep 3
click bGuardarImagen; save_as "$out/imagen actual.bmp"
sleep 0.5;                           step "image saved";      shot "$out/4-imagen-guardada.png"
click bGuardarVideo;  save_as "$out/video.avi"
sleep 1.5;                           step "recording";        shot "$out/5-grabando.png"
sleep 1.5; key Escape; sleep 0.8;    step "recording stopped"; shot "$out/6-grabado.png"
click bDetener; sleep 0.5;           step "camera stopped";   shot "$out/7-detenida.png"
click bCerrar
app_wait_exit 10; rc=$APP_RC
step "closed, exit code $rc"

{
  echo "Brovelta session under Xvfb, $(date -u +%FT%TZ)"
  echo "exit code: $rc"
  [ -f "$out/imagen actual.bmp" ] && echo "image: frame $(bmp_counter "$out/imagen actual.bmp") of the test pattern"
  [ -f "$out/video.avi" ] && ffprobe -v error -count_frames -select_streams v:0 \
    -show_entries stream=codec_name,width,height,r_frame_rate,nb_read_frames -of compact "$out/video.avi"
} > "$out/resumen.txt" 2>&1
cat "$out/resumen.txt" >&2
echo "$out"
