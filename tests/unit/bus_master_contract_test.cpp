// SPDX-License-Identifier: MIT
// The bus-master contract on the default master, the bit-banger, on the
// simulated fixture through the bus service as pcfbus and Python use it.
#include <gtest/gtest.h>

#include "app/bus_service.h"
#include "support/bus_master_contract.h"
#include "tools/pcfbus/pcfbus.h"

namespace {

TEST(BusMasterContract, TheBitBangerOnTheSimulatedFixture) {
    std::vector<std::string> args{"--simulate"};
    for (const std::string& a : platform::ContractBusOptions()) args.push_back(a);
    const auto parsed = app::ParseOptions(kPcfbusInfo, args);
    ASSERT_TRUE(parsed.options) << parsed.error;
    app::BusService bus(kPcfbusInfo, *parsed.options);
    platform::CheckBusMasterContract(bus);
}

}  // namespace
