// SPDX-License-Identifier: MIT
// Where the simulated fixture's lines go for each terminal size, and how
// they are wrapped beside the screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console/status_panel.h"
#include "sim/sim_fixture.h"

namespace platform {
namespace {

using Lines = std::vector<std::string>;
using Place = StatusPanel::Place;

std::string Joined(const Lines& lines) {
    std::string s;
    for (const std::string& l : lines) s += "[" + l + "]";
    return s;
}

TEST(StatusPanel, BelowThenBesideThenTitle) {
    const SimFixture sim;  // lines off, pins all high
    const Lines bus = sim.status();
    const Lines linesOnly = sim.status(false);
    struct Case {
        const char* name;
        const Lines& lines;
        int rows, cols;
        Place place;
        Lines shown;
    };
    const Case cases[] = {
        {"room below", bus, 30, 100, Place::Below, bus},
        {"just room below", bus, 27, 80, Place::Below, bus},
        {"one line needs one row less", linesOnly, 26, 80, Place::Below, linesOnly},
        {"wide enough beside",
         bus,
         25,
         120,
         Place::Beside,
         {"Fixture: DTR 0  RTS 0  TXD mark", "SDA 0 SCL 0", "PCF8574 @0x20", "P7..P0",
          "[#][#][#][#][#][#][#][#] = 0xFF (255)"}},
        {"just wide enough beside",
         bus,
         25,
         105,
         Place::Beside,
         {"Fixture: DTR 0  RTS 0", "TXD mark  SDA 0 SCL 0", "PCF8574 @0x20", "P7..P0", "[#][#][#][#][#][#][#][#]",
          "= 0xFF (255)"}},
        {"beside a screen cut short, where the lines fit", linesOnly, 20, 105, Place::Beside, {"Fixture: DTR 0  RTS 0", "TXD mark"}},
        {"one column short", bus, 25, 104, Place::Title, {}},
        {"wide enough, but fewer rows than wrapped lines", bus, 5, 105, Place::Title, {}},
    };
    for (const Case& c : cases) {
        const StatusPanel p = PlaceStatus(c.lines, c.rows, c.cols);
        EXPECT_EQ(p.place, c.place) << c.name;
        EXPECT_EQ(Joined(p.lines), Joined(c.shown)) << c.name;
        if (p.place == Place::Beside) {
            for (const std::string& l : p.lines)
                EXPECT_LE(static_cast<int>(l.size()), c.cols - StatusPanel::kBesideColumn) << c.name << ": " << l;
        }
        if (p.place == Place::Title)
            EXPECT_EQ(p.title, bus[0] + " | " + bus[1]) << c.name;
        else
            EXPECT_EQ(p.title, "") << c.name;
    }
}

}  // namespace
}  // namespace platform
