#!/usr/bin/env bash
# Checks the Debian package without installing it: its control fields and file list, its files
# unpacked into a scratch folder, the panel and the virtual controller run from there, and lintian.
# Fails at the first fault; on success prints one summary line, starting "revisar_deb: ".
# Usage: revisar_deb.sh PACKAGE.deb CLOSER   (CLOSER: the e2e tests' window closer)
#        KTZ_EMULADOR=qemu-aarch64 revisar_deb.sh PACKAGE.deb
# A package for another architecture (arm64) is checked the same way, its programs run under the
# emulator that KTZ_EMULADOR names; the panel's window is left out there (it needs a display, and
# the native package's check drives it).
set -euo pipefail

deb=$(realpath "${1:?package}")
e2e=$(cd "$(dirname "$0")/../e2e" && pwd)
read -r -a emulador <<<"${KTZ_EMULADOR:-}"
if [[ ${#emulador[@]} -eq 0 ]]; then cerrar=${2:?window closer}; fi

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
arquitectura=$(campo Architecture)
if [[ $arquitectura != "$(dpkg --print-architecture)" && ${#emulador[@]} -eq 0 ]]; then
  falla "an $arquitectura package: its programs run only under an emulator (KTZ_EMULADOR)"
fi
# The programs are the machine the package names (readelf's name for it).
case $arquitectura in
  amd64) maquina='Advanced Micro Devices X86-64' ;;
  arm64) maquina=AArch64 ;;
  *) falla "no ELF machine known for architecture $arquitectura" ;;
esac
for dependencia in libqt6widgets6 libc6 fonts-liberation; do
  [[ ", $(campo Depends)" == *", $dependencia "* ]] || falla "Depends does not name $dependencia"
done

# --- the file list: every program with its manual page, the documents Debian asks for
dpkg-deb -c "$deb" | awk '{print $1, $6}' | tee "$tmp/lista"
for ruta in usr/bin/ktz-servo28 usr/bin/ktz-servo28-sim usr/bin/ktz-servo28-cli \
  usr/share/man/man1/ktz-servo28.1.gz usr/share/man/man1/ktz-servo28-sim.1.gz \
  usr/share/man/man1/ktz-servo28-cli.1.gz usr/share/doc/ktz-servo28/copyright \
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
cli=$raiz/usr/bin/ktz-servo28-cli
for programa in "$panel" "$sim" "$cli"; do
  readelf -S "$programa" | grep -qE '\.(symtab|debug_info)\b' && falla "$programa is not stripped"
  en=$(readelf -h "$programa" | sed -n 's/^ *Machine: *//p')
  [[ $en == "$maquina" ]] || falla "$programa is built for $en, in an $arquitectura package"
done
gzip -t "$raiz"/usr/share/man/man1/*.gz "$raiz/usr/share/doc/ktz-servo28/changelog.gz"
for pagina in ktz-servo28 ktz-servo28-sim ktz-servo28-cli; do
  avisos=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l \
    "$raiz/usr/share/man/man1/$pagina.1.gz" 2>&1 >/dev/null || true)
  [[ -z $avisos ]] || falla "the manual page of $pagina warns: $avisos"
done
primera=$(gzip -dc "$raiz/usr/share/doc/ktz-servo28/changelog.gz" | head -n 1)
[[ $primera == "ktz-servo28 ($version) "* ]] ||
  falla "the changelog's latest entry is '$primera', not version $version"
grep -q '^License: Expat$' "$raiz/usr/share/doc/ktz-servo28/copyright" ||
  falla "the copyright file names no Expat (MIT) license"

# The unpacked programs, under the emulator for another architecture's package.
correr() { "${emulador[@]}" "$@"; }
[[ $(correr "$panel" --version) == "ktz-servo28 $version" ]] ||
  falla "the panel's --version: $(correr "$panel" --version)"
correr "$panel" --help | grep -q -- '--demo' || falla "the panel's --help names no --demo"
correr "$sim" --help | grep -q -- '--serial' || falla "the virtual controller's --help names no --serial"
correr "$cli" --help | grep -q -- 'play' || falla "the tool's --help names no play"

# The virtual controller serves its pseudo-terminal: a position read gets its value and CR back.
# Started without a function or a subshell between: the signal below must reach the program.
"${emulador[@]}" "$sim" --serial --fixed=4:77 >"$tmp/sim.out" 2>"$tmp/sim.err" &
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
if [[ ${#emulador[@]} -eq 0 ]]; then
  xvfb-run -a -s "-screen 0 1024x768x24" "$e2e/demo_xdotool.sh" "$panel" "$cerrar"
  xvfb-run -a -s "-screen 0 1024x768x24" "$e2e/placa_serie.sh" "$panel" "$sim" "$cerrar"
  corrieron="its panel (demo and on a serial board) and virtual controller run from the scratch folder"
else
  corrieron="its programs answer and its virtual controller serves a pseudo-terminal from the scratch"
  corrieron+=" folder under ${emulador[0]} (the panel's window: in the native package's check)"
fi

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

echo "revisar_deb: $(basename "$deb") unpacked, never installed; $corrieron;" \
  "lintian: 0 errors, $avisos warning(s)"
