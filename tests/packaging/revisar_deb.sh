#!/usr/bin/env bash
# Checks the Debian package without installing it: its control fields and file list, its files
# unpacked into a scratch folder, the panel and the virtual controller run from there, and lintian.
# Fails at the first fault; on success prints one summary line, starting "revisar_deb: ".
# Usage: revisar_deb.sh PACKAGE.deb CLOSER   (CLOSER: the e2e tests' window closer)
set -euo pipefail

deb=$(realpath "${1:?package}")
cerrar=${2:?window closer}
e2e=$(cd "$(dirname "$0")/../e2e" && pwd)

tmp=$(mktemp -d)
pid_sim=
trap '[[ -z $pid_sim ]] || kill "$pid_sim" 2>/dev/null; rm -rf "$tmp"' EXIT

falla() {
  echo "revisar_deb: FAIL: $*" >&2
  exit 1
}

# --- control fields
dpkg-deb -I "$deb"
campo() { dpkg-deb -f "$deb" "$1"; }
[[ $(campo Package) == ktz-servo28 ]] || falla "package name is '$(campo Package)'"
version=$(campo Version)
for dependencia in libqt6widgets6 libc6 fonts-liberation; do
  [[ ", $(campo Depends)" == *", $dependencia "* ]] || falla "Depends does not name $dependencia"
done

# --- the file list: every program with its manual page, the documents Debian asks for
dpkg-deb -c "$deb" | awk '{print $1, $6}' | tee "$tmp/lista"
for ruta in usr/bin/ktz-servo28 usr/bin/ktz-servo28-sim usr/share/man/man1/ktz-servo28.1.gz \
  usr/share/man/man1/ktz-servo28-sim.1.gz usr/share/doc/ktz-servo28/copyright \
  usr/share/doc/ktz-servo28/changelog.gz usr/lib/udev/rules.d/69-ktz-servo28.rules \
  usr/share/applications/ktz-servo28.desktop usr/share/applications/ktz-servo28-demo.desktop \
  usr/share/icons/hicolor/scalable/apps/ktz-servo28.svg \
  usr/lib/systemd/user/ktz-servo28-show.service; do
  grep -qE "^-.* \./$ruta\$" "$tmp/lista" || falla "$ruta is not in the package"
done
# Programs 0755, everything else 0644, directories 0755; all owned by root.
dpkg-deb -c "$deb" | awk '{print $1, $2, $6}' | while read -r modo duenio ruta; do
  case $ruta in
    */) esperado=drwxr-xr-x ;;
    ./usr/bin/*) esperado=-rwxr-xr-x ;;
    *) esperado=-rw-r--r-- ;;
  esac
  [[ $modo == "$esperado" ]] || falla "$ruta has mode $modo, not $esperado"
  [[ $duenio == root/root ]] || falla "$ruta is owned by $duenio"
done

# --- unpacked into a scratch folder
raiz=$tmp/raiz
dpkg-deb -x "$deb" "$raiz"
panel=$raiz/usr/bin/ktz-servo28
sim=$raiz/usr/bin/ktz-servo28-sim
for programa in "$panel" "$sim"; do
  readelf -S "$programa" | grep -qE '\.(symtab|debug_info)\b' && falla "$programa is not stripped"
done
gzip -t "$raiz"/usr/share/man/man1/*.gz "$raiz/usr/share/doc/ktz-servo28/changelog.gz"
for pagina in ktz-servo28 ktz-servo28-sim; do
  avisos=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l \
    "$raiz/usr/share/man/man1/$pagina.1.gz" 2>&1 >/dev/null || true)
  [[ -z $avisos ]] || falla "the manual page of $pagina warns: $avisos"
done
primera=$(gzip -dc "$raiz/usr/share/doc/ktz-servo28/changelog.gz" | head -n 1)
[[ $primera == "ktz-servo28 ($version) "* ]] ||
  falla "the changelog's latest entry is '$primera', not version $version"
grep -q '^License: Expat$' "$raiz/usr/share/doc/ktz-servo28/copyright" ||
  falla "the copyright file names no Expat (MIT) license"

[[ $("$panel" --version) == "ktz-servo28 $version" ]] || falla "the panel's --version: $("$panel" --version)"
"$panel" --help | grep -q -- '--demo' || falla "the panel's --help names no --demo"
"$sim" --help | grep -q -- '--serial' || falla "the virtual controller's --help names no --serial"

# The virtual controller serves its pseudo-terminal: a position read gets its value and CR back.
"$sim" --serial --fixed=4:77 >"$tmp/sim.out" 2>"$tmp/sim.err" &
pid_sim=$!
for _ in $(seq 100); do
  grep -q '^/dev/' "$tmp/sim.out" && break
  sleep 0.1
done
pty=$(head -n 1 "$tmp/sim.out")
[[ $pty == /dev/* ]] || falla "the virtual controller printed no pseudo-terminal: $(cat "$tmp/sim.err")"
respuesta=$(
  exec 3<>"$pty"
  stty -F "$pty" raw -echo 9600
  printf 'P\004' >&3
  timeout 5 head -c 2 <&3 | od -An -tu1 | tr -s ' ' | sed 's/^ //;s/ $//'
)
[[ $respuesta == '77 13' ]] || falla "reading channel 4 over $pty answered '$respuesta', not '77 13'"
kill "$pid_sim"
wait "$pid_sim" 2>/dev/null || true
pid_sim=
grep -q 'stopping after 1 messages' "$tmp/sim.err" || falla "the virtual controller: $(cat "$tmp/sim.err")"

# The unpacked panel on an X display: the demo, then on the unpacked virtual controller's line.
xvfb-run -a -s "-screen 0 1024x768x24" "$e2e/demo_xdotool.sh" "$panel" "$cerrar"
xvfb-run -a -s "-screen 0 1024x768x24" "$e2e/placa_serie.sh" "$panel" "$sim" "$cerrar"

# --- lintian: no error; warnings and notes are shown
set +e
lintian --fail-on error --info --display-info "$deb" >"$tmp/lintian" 2>&1
rc=$?
set -e
grep -v '^running with root privileges' "$tmp/lintian" | grep -vE '^N:( |$)' || true
[[ $rc -eq 0 ]] || falla "lintian reports errors (status $rc)"
errores=$(grep -c '^E: ' "$tmp/lintian" || true)
avisos=$(grep -c '^W: ' "$tmp/lintian" || true)
((errores == 0)) || falla "lintian reports $errores error(s)"

echo "revisar_deb: $(basename "$deb") unpacked, never installed; its panel (demo and on a serial" \
  "board) and virtual controller run from the scratch folder; lintian: 0 errors, $avisos warning(s)"
