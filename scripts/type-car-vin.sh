#!/usr/bin/env bash
# Types the VIN of the simulated car (ediabas-sim.ini in the current folder) into the VIN
# box of the Halvarin window on the current X display, as a user would: a click into the
# box, Space to empty it, then the VIN; its 17th character shows the vehicle's history.
set -euo pipefail
vin="$(sed -n 's/^[[:space:]]*FGNR[[:space:]]*=[[:space:]]*\([A-Z0-9]*\).*/\1/p' ediabas-sim.ini | head -n 1)"
[ -n "$vin" ] || { echo "type-car-vin: no FGNR in ediabas-sim.ini" >&2; exit 1; }
window="$(xdotool search --sync --onlyvisible --name '^Halvarin' | head -n 1)"
xdotool windowfocus --sync "$window"
# The VIN box: right of the ">>" label at the top of the history panel, below the menu.
xdotool mousemove --sync --window "$window" 350 56 click 1
xdotool key --delay 20 space
xdotool type --delay 20 "$vin"
