#!/usr/bin/env bash
# The package check on a machine where the panel is installed already, in a throwaway root: an
# overlay of / in a mount namespace of its own, where an older ktz-servo28 (the same files, version
# 0.0.1) is installed with dpkg. Passes when the check passes there and leaves that package
# installed, at its version, with its files as they were. Nothing of it reaches the real system.
# Exits 77 (skipped) when no throwaway root can be made (not root, no overlay file system).
# Usage: con_paquete_instalado.sh PACKAGE.deb CLOSER
set -euo pipefail
deb=$(realpath "${1:?package}")
cerrar=$(realpath "${2:?window closer}")
aqui=$(cd "$(dirname "$0")" && pwd)
saltar() { echo "con_paquete_instalado: skipped, $*"; exit 77; }
[[ $(id -u) -eq 0 ]] || saltar "making a throwaway root needs root"
command -v unshare >/dev/null || saltar "no unshare"

tmp=$(mktemp -d)
# Never through a mount: were the overlay of / ever seen out here, removing it would remove /.
trap 'mountpoint -q "$tmp/raiz" || rm -rf --one-file-system "$tmp"' EXIT
mkdir -p "$tmp/arriba" "$tmp/trabajo" "$tmp/raiz" "$tmp/viejo"

# The "installed" panel: this package's files under an older version.
dpkg-deb -R "$deb" "$tmp/viejo/arbol"
sed -i 's/^Version: .*/Version: 0.0.1/' "$tmp/viejo/arbol/DEBIAN/control"
dpkg-deb --root-owner-group -b "$tmp/viejo/arbol" "$tmp/viejo/ktz-servo28_0.0.1.deb" >/dev/null

# Inside the throwaway root: install the older package, run the check, compare.
cat >"$tmp/dentro.sh" <<DENTRO
#!/bin/bash
set -euo pipefail
dpkg -i "$tmp/viejo/ktz-servo28_0.0.1.deb" >/dev/null
antes=\$(dpkg-query -W -f='\${db:Status-Abbrev} \${Version}' ktz-servo28; md5sum /usr/bin/ktz-servo28 /usr/bin/ktz-servo28-sim)
"$aqui/sin_tocar_el_sistema.sh" "$deb" "$cerrar"
despues=\$(dpkg-query -W -f='\${db:Status-Abbrev} \${Version}' ktz-servo28; md5sum /usr/bin/ktz-servo28 /usr/bin/ktz-servo28-sim)
if [[ \$antes != "\$despues" ]]; then
  echo "con_paquete_instalado: FAIL: the installed ktz-servo28 changed:"
  echo "before: \$antes"
  echo "after:  \$despues"
  exit 1
fi
if ! verificado=\$(dpkg --verify ktz-servo28) || [[ -n \$verificado ]]; then
  echo "con_paquete_instalado: FAIL: dpkg --verify ktz-servo28: \$verificado"
  exit 1
fi
echo "con_paquete_instalado: ktz-servo28 0.0.1 stays installed and unchanged"
DENTRO
chmod +x "$tmp/dentro.sh"

# The overlay covers the root file system only: the system's own folders must be on it.
for d in /usr /var /etc /bin /lib; do
  [[ -L $d ]] || ! mountpoint -q "$d" || saltar "$d is a file system of its own"
done
montar="mount -t overlay overlay -o lowerdir=/,upperdir=$tmp/arriba,workdir=$tmp/trabajo $tmp/raiz"
unshare -m --propagation private true 2>/dev/null || saltar "no mount namespace"
unshare -m --propagation private bash -c "$montar" 2>/dev/null || saltar "no overlay file system"
# Seen inside as they are outside, wherever they are mounted: the kernel's file systems (with what
# is mounted under them), this scratch folder, the check's scripts, the package and the closer.
unshare -m --propagation private bash -c '
  set -e
  raiz=$1
  eval "$2"
  for d in /proc /sys /dev; do mount --rbind "$d" "$raiz$d"; done
  for d in "${@:3}"; do
    mkdir -p "$raiz$d"
    mount --bind "$d" "$raiz$d"
  done
  exec chroot "$raiz" "$3/dentro.sh"
' montar "$tmp/raiz" "$montar" "$tmp" "$(cd "$aqui/.." && pwd)" "$(dirname "$deb")" \
  "$(dirname "$cerrar")"
