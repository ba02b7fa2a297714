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
trap 'rm -rf "$tmp"' EXIT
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

montar="mount -t overlay overlay -o lowerdir=/,upperdir=$tmp/arriba,workdir=$tmp/trabajo $tmp/raiz"
unshare -m --propagation private true 2>/dev/null || saltar "no mount namespace"
unshare -m --propagation private bash -c "$montar" 2>/dev/null || saltar "no overlay file system"
unshare -m --propagation private bash -c "
  set -e
  $montar
  for d in proc sys dev; do mount --rbind /\$d $tmp/raiz/\$d; done
  exec chroot $tmp/raiz $tmp/dentro.sh
"
