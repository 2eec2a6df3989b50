// SPDX-License-Identifier: MIT
// The adapter's pins as the UART's registers: a modem control or line
// control write sets the output pins for as long as they stand (one bulk
// transfer, nothing read back), a modem status read reads the pins as they
// stand (one control transfer). A write that changes no pin sends nothing,
// as on the tty backend.
#include <memory>
#include <string>
#include <utility>

#include "base/hex.h"
#include "base/program_end.h"
#include "platform/ftdi/ftdi_backend.h"

namespace platform::ftdi {

namespace {

class FtdiPort final : public PortIo {
public:
    explicit FtdiPort(std::shared_ptr<FtdiAdapter> adapter) : adapter_(std::move(adapter)) {}

    void out(uint16_t address, uint8_t value) override {
        portOf(address);
        const uint16_t offset = RegisterOffset(address);
        if (offset == kModemControl) {
            if (value & ~(kMcrDtr | kMcrRts))
                misuse(address, "modem control value " + Hex(value) + " has bits beyond DTR and RTS");
            adapter_->open();  // the pins are known from here on
            set(value, TxdSpaceOf(adapter_->pins()));
        } else if (offset == kLineControl) {
            if (value != kLcrBreak && value != 0)
                misuse(address, "line control value " + Hex(value) + " is neither break on nor off");
            adapter_->open();
            set(ModemControlOf(adapter_->pins(), adapter_->cable()), value == kLcrBreak);
        } else {
            misuse(address, "register write outside line and modem control");
        }
    }

    uint8_t in(uint16_t address) override {
        portOf(address);
        if (RegisterOffset(address) != kModemStatus) misuse(address, "register read outside modem status");
        return ModemStatusOf(adapter_->readPins(), adapter_->cable());
    }

    void open(uint16_t address) override {
        portOf(address);
        adapter_->open();
    }

    // Nothing is held back, and the adapter is given back as the backend goes.
    void idle() override {}
    void close() override {}

private:
    [[noreturn]] static void misuse(uint16_t address, const std::string& what) {
        throw PortFailure("FTDI port: " + what + " (address " + Hex(address) + ")");
    }

    // Every COM port is the adapter, as every COM port is the --device on a tty.
    static void portOf(uint16_t address) {
        if (ComNumber(PortBaseOf(address)) == 0) misuse(address, "no COM port at this address");
    }

    void set(uint8_t modemControl, bool txdSpace) {
        const uint8_t pins = PinsOf(modemControl, txdSpace, adapter_->cable());
        if (pins != adapter_->pins()) adapter_->put({pins});
    }

    std::shared_ptr<FtdiAdapter> adapter_;
};

}  // namespace

FtdiBackend MakeFtdiBackend(const std::string& choice, Cable cable, Clock& clock, unsigned settleUs) {
    auto adapter = std::make_shared<FtdiAdapter>(choice, cable);
    return {std::make_unique<FtdiPort>(adapter), std::make_unique<FtdiMaster>(adapter, clock, settleUs)};
}

}  // namespace platform::ftdi
