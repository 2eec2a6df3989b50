# SPDX-License-Identifier: MIT
"""The i2c-dev figures, run inside the virtual PC by build/i2c_dev_bench:
the same bus work through the node (Debian's I2C tools, a process each, and
smbus2 in one process), through pcfbus (a process each) and through
pcfbench (in one process), on the port the arguments name. Prints one line
per work and front end: "figure WORK FRONTEND MS" (the mean per call)."""

import subprocess
import sys
import time

import pcfbench
import smbus2

PORT = sys.argv[1:]  # pcfbus's port options: --simulate ... or --port=1
SIMULATED = "--simulate" in PORT
BUS = 9


def mean_ms(call, times):
    call()  # the first call pays for what is loaded once
    start = time.perf_counter()
    for _ in range(times):
        call()
    return (time.perf_counter() - start) / times * 1000


def process(*command):
    return lambda: subprocess.run(command, check=True, stdout=subprocess.DEVNULL)


def report(work, frontend, call, times):
    print(f"figure {work} {frontend} {mean_ms(call, times):.3f}", flush=True)


def scan_like_i2cdetect(bus):
    # i2cdetect's default probes: a read at 0x30..0x37 and 0x50..0x5f, a quick write elsewhere.
    for address in range(0x08, 0x78):
        try:
            if 0x30 <= address <= 0x37 or 0x50 <= address <= 0x5F:
                bus.read_byte(address)
            else:
                bus.write_quick(address)
        except OSError:
            pass


def pcfbench_rdwr(bus):
    page = pcfbench.i2c_msg.read(0x50, 8)
    bus.i2c_rdwr(pcfbench.i2c_msg.write(0x50, [0]), page)


def smbus2_rdwr(bus):
    page = smbus2.i2c_msg.read(0x50, 8)
    bus.i2c_rdwr(smbus2.i2c_msg.write(0x50, [0]), page)


def node_figures():
    node = subprocess.Popen(["pcfbus", *PORT, "i2c-dev", str(BUS)], stdout=subprocess.PIPE, text=True)
    assert node.stdout.readline() == f"ready /dev/i2c-{BUS}\n"
    tools = "/usr/sbin/"
    report("read-byte", "i2c-tools", process(tools + "i2cget", "-y", str(BUS), "0x20"), 20)
    report("write-byte", "i2c-tools", process(tools + "i2cset", "-y", str(BUS), "0x20", "0x55"), 20)
    report("scan", "i2c-tools", process(tools + "i2cdetect", "-y", str(BUS)), 3)
    if SIMULATED:
        report("transfer-w1-r8", "i2c-tools",
               process(tools + "i2ctransfer", "-y", str(BUS), "w1@0x50", "0x00", "r8"), 20)
    with smbus2.SMBus(BUS) as bus:
        report("read-byte", "smbus2", lambda: bus.read_byte(0x20), 200)
        report("write-byte", "smbus2", lambda: bus.write_byte(0x20, 0x55), 200)
        report("scan", "smbus2", lambda: scan_like_i2cdetect(bus), 3)
        if SIMULATED:
            report("transfer-w1-r8", "smbus2", lambda: smbus2_rdwr(bus), 200)
    node.terminate()
    assert node.wait() == 0


def direct_figures():
    report("read-byte", "pcfbus", process("pcfbus", *PORT, "read"), 20)
    report("write-byte", "pcfbus", process("pcfbus", *PORT, "write", "0x55"), 20)
    report("scan", "pcfbus", process("pcfbus", *PORT, "scan", "all"), 3)
    if SIMULATED:
        report("transfer-w1-r8", "pcfbus", process("pcfbus", *PORT, "transfer", "w1@0x50", "0", "r8"), 20)
    options = {"simulate": True, "sim_eeprom": 0x50} if SIMULATED else {"port": 1}
    with pcfbench.SMBus(**options) as bus:
        report("read-byte", "pcfbench", lambda: bus.read_byte(0x20), 200)
        report("write-byte", "pcfbench", lambda: bus.write_byte(0x20, 0x55), 200)
        report("scan", "pcfbench", lambda: bus.fixture.scan(all=True), 3)
        if SIMULATED:
            report("transfer-w1-r8", "pcfbench", lambda: pcfbench_rdwr(bus), 200)


node_figures()
direct_figures()
