// SPDX-License-Identifier: MIT
// The contract every bus master keeps, as a table of transfers and what
// each must give back. Run against each master on a bus that holds the
// expander at 0x20 (its inputs all high), the simulated SMBus device at
// 0x05 (sim/sim_smbus.h) and an erased EEPROM at 0x50, and nobody at 0x33.
#pragma once

#include <functional>
#include <vector>

#include "base/bus_master.h"

namespace app {
class BusService;
}

namespace platform {

using TransferFn = std::function<TransferResult(std::vector<BusMessage>&)>;

// The options of the simulated fixture the contract expects.
std::vector<std::string> ContractBusOptions();

// Runs every case through transfer, each on the idle bus; failures name the case.
void CheckBusMasterContract(const TransferFn& transfer);
// The same through a bus service's transfer, each a call of its own, as the front ends make it.
void CheckBusMasterContract(app::BusService& bus);

}  // namespace platform
