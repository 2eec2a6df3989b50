// SPDX-License-Identifier: MIT
// A lagging CTS never gives a wrong value: pcfctl's read-backs over a table
// of lags, with the settle measured at the first idle bus and with it off;
// a lag that grows within a session fails the next transaction naming the
// lag, until the settle is measured again.
#include <gtest/gtest.h>

#include <string>

#include "app/bus_service.h"
#include "app/bus_session.h"
#include "app/run_session.h"
#include "sim/sim_fixture.h"
#include "support/harness.h"
#include "tools/pcfbus/pcfbus.h"
#include "tools/pcfctl/pcfctl.h"

namespace {

constexpr unsigned kLagsUs[] = {0, 5, 10, 20, 30, 50, 80, 100, 200, 800, 2000, 5000, 10000};

// pcfctl writing 60 and 255 to an expander whose inputs are 0xA5, typed at
// a person's pace: the screen as it stands at the next value's prompt (the
// script ends there).
platform::ScreenModel PcfctlReadBacks(unsigned lagUs, std::optional<unsigned> settleUs) {
    app::Options options;
    options.backend = app::Backend::Simulate;
    options.simInputs = 0xA5;
    options.simCtsDelayUs = lagUs;
    options.settleUs = settleUs;
    app::BusSession bus(options);
    bus.measureSettleAtFirstIdle();
    platform::ScriptTerminal terminal(platform::Keys("160\r255\r"));
    terminal.thinkTime(bus.stack().clock(), 100);
    return app::RunSession(terminal, bus.session(), PcfctlMain).screen;
}

TEST(CtsLag, PcfctlShowsNoWrongReadBackWhateverTheLag) {
    const std::string want[] = {"vstup = 36", "vstup = 165"};  // 60 and 255 AND 0xA5
    for (const unsigned lag : kLagsUs) {
        for (const std::optional<unsigned> settle : {std::optional<unsigned>(), std::optional<unsigned>(0)}) {
            SCOPED_TRACE("lag " + std::to_string(lag) + " us, " + (settle ? "--settle=0" : "settle measured"));
            const platform::ScreenModel screen = PcfctlReadBacks(lag, settle);
            int row = 1, shown = 0;
            for (const std::string& value : want) {
                // A read-back, or the transaction named as not answered.
                for (; row <= platform::ScreenModel::kRows; ++row) {
                    const std::string text = screen.rowText(row);
                    const size_t at = text.find("vstup = ");
                    if (at == std::string::npos) continue;
                    std::string got = text.substr(at);
                    got.erase(got.find_last_not_of(' ') + 1);
                    const bool unanswered = text.find("IO neodpovida") != std::string::npos;
                    if (!settle) {
                        EXPECT_FALSE(unanswered) << platform::Dump(screen);
                    }
                    if (!unanswered) {
                        EXPECT_EQ(got, value) << platform::Dump(screen);
                    }
                    ++shown;
                    ++row;
                    break;
                }
            }
            EXPECT_EQ(shown, 2) << platform::Dump(screen);
        }
    }
}

TEST(CtsLag, ALagThatGrowsInASessionFailsTheNextTransactionUntilTheSettleIsMeasured) {
    app::Options options;
    options.backend = app::Backend::Simulate;
    options.simInputs = 0x5A;
    app::BusService bus(kPcfbusInfo, options);
    bus.open();
    std::optional<uint8_t> value;
    bus.call([&] { value = bus.read(); });
    EXPECT_EQ(value, 0x5A);
    bus.fixture()->setCtsDelayUs(500);  // the adapter falls behind
    try {
        bus.call([&] { value = bus.read(); });
        ADD_FAILURE() << "read " << int(value.value_or(0)) << " with CTS 500 us late";
    } catch (const BusError& e) {
        EXPECT_EQ(e.fault(), BusFault::CtsLag) << e.what();
        ASSERT_TRUE(e.lagUs.has_value()) << e.what();
        EXPECT_GE(*e.lagUs, 500u);
        EXPECT_GE(e.settleUs, *e.lagUs);
        EXPECT_NE(std::string(e.what()).find("a settle of " + std::to_string(e.settleUs) + " us cures it"),
                  std::string::npos)
            << e.what();
    }
    bus.call([&] { bus.measureSettle(); });
    EXPECT_GE(bus.settleUs(), 500u);
    bus.call([&] { value = bus.read(); });
    EXPECT_EQ(value, 0x5A) << "right once the settle covers the lag";
}

}  // namespace
