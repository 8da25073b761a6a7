#!/usr/bin/env bash
# The accelerator letters, alone, with Alt and in either case, from outside.
source "$(dirname "$0")/common.sh"
app_start "$BIN"

key c; sleep 0.5                  # grab while stopped: disabled, nothing happens
key g; sleep 0.5                  # save while stopped: no dialog
[ -z "$(other_windows)" ] || fail "g opened a window while the camera was stopped"
key i; sleep 1                    # start
key alt+c                         # burst
key G
save_as "$OUT/teclado.bmp"
wait_file "$OUT/teclado.bmp" 500 || true   # judged below
[ "$(bmp_counter "$OUT/teclado.bmp" 2>/dev/null)" = 101 ] || fail "keyboard burst + save did not give frame 101"
key D; sleep 0.5                  # stop
key shift+Escape; sleep 0.5       # Esc with a modifier does not close
running || fail "Shift+Esc closed the window"
key u; sleep 0.5                  # video save while stopped: nothing
[ -z "$(other_windows)" ] || fail "u opened a window while the camera was stopped"
key e
app_wait_exit 10; rc=$APP_RC
[ "$rc" = 0 ] || fail "e did not close the window with exit code 0 (got $rc)"
echo "PASS: keyboard"
