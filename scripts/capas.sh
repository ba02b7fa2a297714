#!/usr/bin/env bash
# Checks the layers in the includes of src/: a folder includes only its own headers and those of
# the folders below it (anfitrion < protocol < settings < links < poses < sesion < panel; links < api,
# which panel and cli include; links < sim;
# cli above links, poses and panel (serve runs the panel's behaviour without a window);
# plataforma, the host services of each system and the tool's console host, above cli and sim;
# then ui < app), and no folder outside ui/ and app/ includes a Qt header.
# Prints each include that breaks the rule and exits 1 when there is one.
set -euo pipefail
cd "$(dirname "$0")/../src"

grep -rnoE '^#include [<"][^">]+' --include='*.h' --include='*.cpp' . |
  awk -F: '
    BEGIN {
      # The folders each folder may include.
      debajo["anfitrion"] = "anfitrion"
      debajo["protocol"] = "anfitrion protocol"
      debajo["settings"] = "anfitrion protocol settings"
      debajo["links"] = "anfitrion protocol settings links"
      debajo["poses"] = "anfitrion protocol settings links poses"
      debajo["sesion"] = "anfitrion protocol settings links poses sesion"
      debajo["api"] = "anfitrion protocol settings links api"
      debajo["panel"] = "anfitrion protocol settings links poses sesion api panel"
      debajo["sim"] = "anfitrion protocol settings links sim"
      debajo["cli"] = "anfitrion protocol settings links poses sesion api panel cli"
      debajo["plataforma"] = "anfitrion protocol settings links poses sesion api sim cli plataforma"
      debajo["ui"] = "anfitrion protocol settings links poses sesion api panel plataforma ui Qt"
      debajo["app"] = "anfitrion protocol settings links poses sesion api panel sim plataforma cli ui app Qt"
      malas = 0
    }
    {
      split($1, ruta, "/")
      carpeta = ruta[2]
      incluido = substr($3, 11)
      if (substr($3, 10, 1) == "<") {
        # A system header; Qt names its own with a capital Q.
        if (incluido !~ /^Q/) next
        destino = "Qt"
      } else {
        if (incluido !~ /\//) next  # beside its includer
        split(incluido, partes, "/")
        destino = partes[1]
      }
      if (!(carpeta in debajo)) { print $1 ": folder without a layer"; malas++; next }
      if ((" " debajo[carpeta] " ") !~ (" " destino " ")) { print $1 ":" $2 ": " $3; malas++ }
    }
    END { exit malas > 0 }
  '
