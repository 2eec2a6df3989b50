// SPDX-License-Identifier: MIT
// Ending a transaction that was cut short between two line changes (by
// Ctrl-C from Python): the lines were left as they stood, so a slave may be
// in the middle of a byte, or hold SDA low for a bit or an acknowledge.
#pragma once

// Releases SDA with the clock low, pulses the clock while a slave still
// holds SDA low (at most nine times: the rest of its byte and an
// acknowledge), then makes a STOP, so the bus is idle and every slave waits
// for a START. SDA is never pulled low during a clock pulse, so no 0 bit
// is written to a slave.
void RecoverBus();
