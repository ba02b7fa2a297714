#!/usr/bin/env bash
# Maps COM<n> of a Wine prefix to a device (a pseudo-terminal of ktz-servo28-sim, a real serial
# port), at once and for the prefix's later starts: the registry key Wine reads when the prefix
# starts, and the device link that it would make from it then.
# Without a device, the mapping goes: a pseudo-terminal's number is soon another's, and a port left
# mapped to it would reach whatever holds it then.
# Usage: KTZ_WINEPREFIX=<prefix> wine-com.sh N [DEVICE]
set -euo pipefail
if [[ $# -lt 1 || $# -gt 2 || -z ${KTZ_WINEPREFIX:-} ]]; then
  echo "usage: KTZ_WINEPREFIX=<prefix> $0 N [DEVICE]" >&2
  exit 2
fi
numero=$1
dispositivo=${2:-}
if [[ -z $dispositivo ]]; then
  "$(dirname "$0")/wine-run.sh" reg delete 'HKLM\Software\Wine\Ports' /v "COM$numero" /f \
    >/dev/null 2>&1 || true
  rm -f "$KTZ_WINEPREFIX/dosdevices/com$numero"
  exit 0
fi
"$(dirname "$0")/wine-run.sh" reg add 'HKLM\Software\Wine\Ports' /v "COM$numero" /t REG_SZ \
  /d "$dispositivo" /f >/dev/null
# A link made by hand alone would be reset when the prefix starts again; the registry alone would
# wait for that start.
ln -sfn "$dispositivo" "$KTZ_WINEPREFIX/dosdevices/com$numero"
