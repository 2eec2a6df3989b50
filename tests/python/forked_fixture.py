# SPDX-License-Identifier: MIT
# A program that opens a fixture, forks, and lets its child end as programs
# end (the interpreter finishing, the fixture collected), at a moment the
# test chooses. The child first tries each call on the fixture it inherited
# and reports what each raised, as one JSON line; at its end it calls close(). The parent then takes one
# request a line from standard input and answers each with one line:
#   write V | read | eeprom HEX (written at 0x00 of the EEPROM at 0x50)
#   close | child-ends (the child lets go and ends; the answer is its status)
# Usage: forked_fixture.py JSON_KEYWORD_ARGUMENTS
import json
import os
import sys
import time

from pcfbench import Fixture, i2c_msg

fixture = Fixture(**json.loads(sys.argv[1]))
fixture.write(0x55)
go_read, go_write = os.pipe()
child = os.fork()
if child == 0:
    os.close(go_write)
    calls = {"read": fixture.read, "write": lambda: fixture.write(0), "scan": fixture.scan,
             "transfer": lambda: fixture.transfer(i2c_msg.read(0x20, 1)), "settle": lambda: fixture.settle}
    raised = {}
    for name, call in calls.items():
        try:
            call()
            raised[name] = "nothing"
        except Exception as error:
            raised[name] = f"{type(error).__name__}: {error}"
    print(json.dumps(raised), flush=True)
    os.read(go_read, 1)
    fixture.close()  # the parent's to close: nothing happens
    sys.exit(0)

os.close(go_read)
for request in sys.stdin:
    verb, *value = request.split()
    if verb == "write":
        fixture.write(int(value[0], 0))
        answer = "ok"
    elif verb == "read":
        answer = hex(fixture.read())
    elif verb == "eeprom":
        fixture.transfer(i2c_msg.write(0x50, b"\0" + bytes.fromhex(value[0])))
        time.sleep(0.01)  # its write cycle
        answer = "ok"
    elif verb == "close":
        fixture.close()
        answer = "closed"
    elif verb == "child-ends":
        os.close(go_write)
        answer = str(os.waitstatus_to_exitcode(os.waitpid(child, 0)[1]))
    print(answer, flush=True)
