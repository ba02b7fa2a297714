#!/bin/sh
# Runs a statically linked test program inside Debian's kernel under qemu, with the HID core,
# uhid and hid-generic loaded, so the hidraw backend meets a real kernel HID device.
#
#   run-uhid-test.sh TEST_PROGRAM WORK_DIR
#
# KTZ_QEMU_MODULOS: the modules to load instead, in order (a module the kernel has built in is
# left out); KTZ_QEMU_NOMBRE: the name its lines start with (uhid-in-qemu); KTZ_QEMU_NUCLEO: where
# the kernel is unpacked (WORK_DIR/kernel), so several guests share one download.
#
# The kernel package (and busybox-static when the system has no static busybox) is fetched with
# apt-get download into WORK_DIR once and unpacked there, never installed. Exits with the program's status; 77 (skipped) when qemu or the kernel is unavailable.
set -eu

programa=${1:?test program}
trabajo=${2:?work directory}
saltar=77
limite=${KTZ_QEMU_LIMITE:-120}
modulos=${KTZ_QEMU_MODULOS:-hid uhid hid-generic}
nombre=${KTZ_QEMU_NOMBRE:-uhid-in-qemu}

command -v qemu-system-x86_64 >/dev/null || { echo "$nombre: skipped, no qemu-system-x86_64"; exit $saltar; }
mkdir -p "$trabajo"
trabajo=$(cd "$trabajo" && pwd)
nucleo=${KTZ_QEMU_NUCLEO:-$trabajo/kernel}
mkdir -p "$(dirname "$nucleo")"

# A static busybox: the guest has no dynamic loader. The system's when it has one; else package
# busybox-static fetched and unpacked like the kernel (installing it would remove the dynamic
# busybox that a desktop system has).
estatico() { [ -x "$1" ] && ! readelf -l "$1" 2>/dev/null | grep -q INTERP; }
busybox=
for candidato in /bin/busybox "$(command -v busybox || true)" "$trabajo/busybox/bin/busybox"; do
  if estatico "$candidato"; then
    busybox=$candidato
    break
  fi
done
if [ -z "$busybox" ]; then
  rm -rf "$trabajo/busybox" "$trabajo"/busybox-static_*.deb
  if (cd "$trabajo" && apt-get download busybox-static >/dev/null 2>&1); then
    dpkg-deb -x "$trabajo"/busybox-static_*.deb "$trabajo/busybox"
    rm -f "$trabajo"/busybox-static_*.deb
  fi
  estatico "$trabajo/busybox/bin/busybox" && busybox=$trabajo/busybox/bin/busybox
fi
[ -n "$busybox" ] || { echo "$nombre: skipped, no static busybox (package busybox-static)"; exit $saltar; }

# The kernel: the package that linux-image-amd64 currently depends on.
if [ ! -f "$nucleo/.listo" ]; then
  paquete=$(apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-/ {print $2; exit}')
  [ -n "$paquete" ] || { echo "$nombre: skipped, no linux-image-amd64 in the package lists"; exit $saltar; }
  rm -rf "$nucleo" "$trabajo"/linux-image-*.deb
  (cd "$trabajo" && apt-get download "$paquete" >/dev/null 2>&1) ||
    { echo "$nombre: skipped, could not download $paquete"; exit $saltar; }
  dpkg-deb -x "$trabajo"/linux-image-*.deb "$nucleo"
  rm -f "$trabajo"/linux-image-*.deb
  touch "$nucleo/.listo"
fi
vmlinuz=$(ls "$nucleo"/boot/vmlinuz-* | head -n 1)

# The initramfs: busybox, the modules in load order, the test and an init that runs it.
raiz="$trabajo/initramfs"
rm -rf "$raiz"
mkdir -p "$raiz/bin" "$raiz/modulos"
cp "$busybox" "$raiz/bin/busybox"
cp "$programa" "$raiz/prueba"
: >"$raiz/modulos/orden"
for modulo in $modulos; do
  ko=$(find "$nucleo/lib/modules" -name "$modulo.ko" -o -name "$modulo.ko.xz" -o -name "$modulo.ko.zst" | head -n 1)
  if [ -z "$ko" ] && grep -qE "/$modulo\.ko\$" "$nucleo"/lib/modules/*/modules.builtin 2>/dev/null; then
    continue
  fi
  [ -n "$ko" ] || { echo "$nombre: FAILED, module $modulo not in the kernel package"; exit 1; }
  echo "$modulo" >>"$raiz/modulos/orden"
  case "$ko" in
    *.xz) xz -dc "$ko" >"$raiz/modulos/$modulo.ko" ;;
    *.zst) zstd -qdc "$ko" >"$raiz/modulos/$modulo.ko" ;;
    *) cp "$ko" "$raiz/modulos/$modulo.ko" ;;
  esac
done
cat >"$raiz/init" <<'INIT'
#!/bin/busybox sh
/bin/busybox --install -s /bin
export PATH=/bin
mkdir -p /proc /sys /dev /tmp
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
for m in $(cat /modulos/orden); do insmod /modulos/$m.ko || echo "insmod $m failed"; done
/prueba
echo "ktz-estado=$?"
poweroff -f
INIT
chmod +x "$raiz/init"
(cd "$raiz" && find . | "$busybox" cpio -o -H newc 2>/dev/null | gzip -1) >"$trabajo/initramfs.cpio.gz"

registro="$trabajo/qemu.log"
timeout "$limite" qemu-system-x86_64 -accel tcg -m 256 -smp 1 -nographic -no-reboot \
  -kernel "$vmlinuz" -initrd "$trabajo/initramfs.cpio.gz" \
  -append "console=ttyS0 panic=-1 quiet loglevel=3" </dev/null >"$registro" 2>&1 || true
# The firmware's console resets and colours would hide the start of the first line.
tr -d '\r' <"$registro" | sed -E 's/\x1b(\[[0-9;?]*[A-Za-z]|c)//g' >"$registro.txt"

# The program's first line may follow the firmware's last one on the same line.
grep -v '^ktz-estado=' "$registro.txt" | sed -E 's/^Booting from ROM\.+//' |
  grep -E "^(  |$nombre:)" || true
estado=$(sed -n 's/^ktz-estado=\([0-9]*\).*/\1/p' "$registro.txt" | tail -n 1)
if [ -z "$estado" ]; then
  echo "$nombre: FAILED, the guest did not finish within ${limite}s; last lines of $registro:"
  tail -n 20 "$registro.txt"
  exit 1
fi
exit "$estado"
