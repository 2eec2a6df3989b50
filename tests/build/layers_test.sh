#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The layers the build keeps: a source compiled with a layer's include root
# cannot include a higher layer (nor a tool the platform), and only the
# screen tools load the terminal library.
# Usage: layers_test.sh CXX BUILD_DIR PCFBUS PCFTEST [PYTHON_MODULE]
cxx=$1 build=$2 pcfbus=$3 pcftest=$4 module=${5:-}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../support/script_checks.sh"

# compiles LAYER HEADER: whether a file of LAYER may include HEADER.
compiles() {
    printf '#include "%s"\n' "$2" | "$cxx" -std=c++20 -fsyntax-only -I"$build/layers/$1" -x c++ - 2>/dev/null
}
while read -r layer header allowed; do
    if compiles "$layer" "$header"; then got=yes; else got=no; fi
    [ "$got" = "$allowed" ] && pass || fail "$layer including $header" "compiles: $got, wanted $allowed"
done <<'TABLE'
pcf_serial   platform/serial/port_io.h  yes
pcf_serial   lib/session.h              no
pcf_serial   sim/sim_fixture.h          no
pcf_console  platform/serial/port_io.h  no
pcf_sim      sim/sim_fixture.h          yes
pcf_sim      lib/session.h              no
toollib      lib/bus.h                  yes
toollib      app/options.h              no
toollib      sim/sim_fixture.h          no
app          app/bus_service.h          yes
app          tools/pcfbus/pcfbus.h      no
pcfbus_flow  app/bus_service.h          yes
pcfbus_flow  platform/serial/port_io.h  no
pcfbus_flow  base/program_end.h         yes
pcfbus_flow  sim/sim_fixture.h          no
pcftest_flow platform/console/console.h no
TABLE

# loads NAME FILE: whether FILE names the terminal library among what it loads.
terminal() { readelf -d "$1" | grep -q -E 'NEEDED.*lib(ncurses|tinfo)'; }
terminal "$pcftest" && pass || fail "pcftest" "does not load the terminal library"
terminal "$pcfbus" && fail "pcfbus" "loads the terminal library:"$'\n'"$(readelf -d "$pcfbus" | grep NEEDED)" || pass
if [ -n "$module" ]; then
    terminal "$module" && fail "the Python module" "loads the terminal library" || pass
fi
checks_done
