# Sourced by the scripts that drive a panel with real X input (xdotool moves the pointer, clicks
# and types through XTEST, as a user would; never `key --window`, whose synthetic events prove
# nothing). Skips the test (status 77) without xdotool or an X display, and gives:
#   esperar SECONDS CONDITION...  true once the command CONDITION... succeeds, false after SECONDS
#   ventana TITLE [SECONDS]       waits for a visible window whose whole name matches the regular
#                                 expression TITLE and prints its id (empty when none came)
#   sin_ventana TITLE [SECONDS]   waits until no visible window's name matches TITLE
#   clic X Y [BUTTON]             the pointer to the screen point X,Y, one click (button 1)
#   teclas KEY...                 keys to the focused window
#   escribir TEXT                 types TEXT into the focused window
# and TITULO_PANEL, the main window's caption on a board (the demo adds a mark).
command -v xdotool >/dev/null || { echo "SKIP: xdotool is not installed"; exit 77; }
[[ -n ${DISPLAY:-} ]] || { echo "SKIP: no X display"; exit 77; }

TITULO_PANEL='Demostracion controladora KTZ-Servo 28 USB-RS232'

esperar() {
  local limite=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < limite)) || return 1
    sleep 0.1
  done
}

# A window that vanishes while xdotool walks the tree ends that search with an X error (BadWindow):
# such a search finds nothing, and the next one looks again.
ventana() {
  local id="" limite=$((SECONDS + ${2:-20}))
  while :; do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1)
    [[ -n $id ]] && break
    ((SECONDS < limite)) || return 0
    sleep 0.1
  done
  echo "$id"
}

sin_ventana() {
  esperar "${2:-10}" bash -c "! xdotool search --onlyvisible --name '^$1\$' >/dev/null"
}

clic() {
  xdotool mousemove "$1" "$2" click "${3:-1}"
}

teclas() {
  xdotool key "$@"
}

escribir() {
  xdotool type --delay 20 "$1"
}
