#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# pcfbus serve, a session over standard input, from a bash rig (a
# coprocess, answer by answer) and from a Python one (serve_client.py,
# through subprocess.Popen with Debian's python3); each line is run as it
# arrives, not when the input ends.
# Usage: serve_test.sh PCFBUS
source "$(dirname "$0")/../support/script_checks.sh"
pcfbus=$1
here=$(cd "$(dirname "$0")" && pwd)

# A bash coprocess: each answer read before the next command is written.
coproc rig { "$pcfbus" --simulate --sim-inputs=0x3C serve 2>&1; }
# bash unsets rig_PID once it has reaped the coprocess, which may come
# before the wait below.
rig_pid=$rig_PID
ok=1
for exchange in "write 0xFF=ok" "read=0x3c" "bogus=error 2: line 3: unknown command 'bogus' (write VALUE, read, transfer MSG..., wait MS, get ADDR [REG], set ADDR REG [VALUE], dump ADDR, scan, recover, check, settle US|auto, watch, serve, i2c-dev N)" \
    "write 0x0F=ok" "read=0x0c"; do
    command=${exchange%%=*} want=${exchange#*=}
    echo "$command" >&"${rig[1]}"
    if ! IFS= read -r -t 5 answer <&"${rig[0]}"; then
        fail "coprocess: no answer to '$command' within 5 s"; ok=0; break
    fi
    [ "$answer" == "$want" ] || { fail "coprocess: '$command' answered '$answer', wanted '$want'"; ok=0; }
done
exec {rig[1]}>&-
wait "$rig_pid"
rc=$?
[ "$rc" -eq 0 ] || { fail "coprocess: end of input gave status $rc"; ok=0; }
[ "$ok" -eq 1 ] && passed=$((passed + 1))

# The first answer comes while the producer is still asleep.
start=$(date +%s%N)
got=$({ echo read; sleep 2; echo read; } | "$pcfbus" --simulate serve | {
    IFS= read -r first
    echo "$first after $((($(date +%s%N) - start) / 1000000)) ms"
    cat >/dev/null
})
ms=${got#* after }
ms=${ms% ms}
[ "${got%% *}" == 0xff ] && [ "$ms" -lt 1500 ] && passed=$((passed + 1)) ||
    fail "serve: the first answer was '$got', wanted 0xff before the producer's second line (2 s)"

if [ -x /usr/bin/python3 ]; then
    if /usr/bin/python3 "$here/serve_client.py" "$pcfbus"; then passed=$((passed + 1)); else fail "serve_client.py"; fi
else
    echo "no /usr/bin/python3: the Python rig is not run"
fi

checks_done
