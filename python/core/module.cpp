// SPDX-License-Identifier: MIT
// The extension module pcfbench._core: a fixture session for the package's
// Python classes. The GIL is released while the bus runs, Ctrl-C ends a long
// call as KeyboardInterrupt, and the C++ failures become the exceptions a
// Python user of I2C expects: OSError with the bus fault's errno (EREMOTEIO
// through NoAnswer for a device that does not answer, EBUSY for a bus that
// is not idle, EPROTO, EBADMSG ...), OSError for a port or trace failure,
// ValueError for bad options, bad messages, a closed fixture and one that
// another process opened (this one is its child by fork()).
#include <Python.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cerrno>
#include <cstring>
#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/bus_fault.h"
#include "base/program_end.h"
#include "python/core/fixture_session.h"
#include "python/core/interrupt.h"
#include "python/core/owner_process.h"

namespace py = pybind11;
using pcfbench::FixtureSession;

namespace {

PyObject* g_noAnswer = nullptr;  // pcfbench.NoAnswer, for the module's lifetime
// signal.getsignal and signal.default_int_handler, taken when the module is
// imported: an import inside a call would take the import lock while
// another thread's first call waits for it with the GIL. Kept for the life
// of the process: a static py::object would be released after the interpreter.
py::handle g_getsignal;
py::handle g_defaultIntHandler;

// Whether Ctrl-C would raise KeyboardInterrupt now: the default handler is
// in place. A program with a handler of its own, or none, keeps its signal.
bool PythonRaisesOnCtrlC() { return g_getsignal(SIGINT).is(g_defaultIntHandler); }

// The call was ended by Ctrl-C, which Python's handler has been told of.
[[noreturn]] void RaiseInterrupt() {
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    // Not the main thread, where the handler runs: this thread's call ends too.
    PyErr_SetNone(PyExc_KeyboardInterrupt);
    throw py::error_already_set();
}

// Runs op on the fixture's bus without the GIL; its result.
template <class Result>
Result OnBus(FixtureSession& session, const std::function<Result()>& op) {
    const bool takeCtrlC = PythonRaisesOnCtrlC();
    Result result{};
    bool completed = false;
    {
        py::gil_scoped_release released;
        completed = session.run(takeCtrlC, [&] { result = op(); });
    }
    if (!completed) RaiseInterrupt();
    return result;
}

void OnBus(FixtureSession& session, const std::function<void()>& op) {
    OnBus<bool>(session, [&] {
        op();
        return true;
    });
}

// A fixture collected without close() closes without the GIL, as close()
// does: the other threads run on while its lines go off and its files are written.
struct CloseWithoutGil {
    void operator()(FixtureSession* session) const {
        py::gil_scoped_release released;
        delete session;
    }
};
using Holder = std::unique_ptr<FixtureSession, CloseWithoutGil>;

// The errno's own words first, as the C library and smbus2 give them, then
// what the bus says happened.
void SetOSError(PyObject* type, int error, const char* message) {
    PyErr_SetObject(type, py::make_tuple(error, std::string(std::strerror(error)) + ": " + message).ptr());
}

// OSError(errno, reason, file) becomes the builtin subclass for the errno
// (FileNotFoundError, PermissionError, IsADirectoryError ...), as opening
// the device in Python would raise; a failure no system call named stays a
// plain OSError with the message.
void SetPortError(const platform::PortFailure& e) {
    if (e.errnum == 0) {
        PyErr_SetString(PyExc_OSError, e.what());
        return;
    }
    PyErr_SetObject(PyExc_OSError, py::make_tuple(e.errnum, e.reason, e.file).ptr());
}

// A mode word as pcfbus takes it ("b", "wp", "i"); ValueError naming it otherwise.
app::RegisterModeWord Mode(const std::string& word, app::RegisterUse use) {
    std::string error;
    const auto mode = app::ParseRegisterMode(word, use, error);
    // The command line's words, with the argument's name as Python spells it.
    if (!mode) throw py::value_error(error.rfind("MODE", 0) == 0 ? "mode" + error.substr(4) : error);
    return *mode;
}

}  // namespace

PYBIND11_MODULE(_core, m) {
    m.doc() = "The fixture's bus session under the pcfbench package (use pcfbench.Fixture and pcfbench.SMBus).";

    g_noAnswer = PyErr_NewExceptionWithDoc(
        "pcfbench.NoAnswer",
        "A device did not acknowledge its address or a byte: OSError with errno EREMOTEIO, as smbus2 raises it.",
        PyExc_OSError, nullptr);
    if (g_noAnswer == nullptr) throw py::error_already_set();
    m.add_object("NoAnswer", py::handle(g_noAnswer));
    // The interpreter's own _signal: signal.py on top of it costs an import of enum.
    const py::module_ signalModule = py::module_::import("_signal");
    g_getsignal = py::object(signalModule.attr("getsignal")).release();
    g_defaultIntHandler = py::object(signalModule.attr("default_int_handler")).release();
    pcfbench::TrackForks();
    pcfbench::InterruptWatch::KeepAcrossForks();

    py::register_exception_translator([](std::exception_ptr failure) {
        try {
            if (failure) std::rethrow_exception(failure);
        } catch (const BusError& e) {
            if (e.fault() == BusFault::BadArgument)
                PyErr_SetString(PyExc_ValueError, e.what());
            else
                SetOSError(e.fault() == BusFault::NoAnswer ? g_noAnswer : PyExc_OSError, e.errnum(), e.what());
        } catch (const pcfbench::UsageError& e) {
            PyErr_SetString(PyExc_ValueError, e.what());
        } catch (const pcfbench::ClosedFixture& e) {
            PyErr_SetString(PyExc_ValueError, e.what());
        } catch (const pcfbench::InheritedFixture& e) {
            PyErr_SetString(PyExc_ValueError, e.what());
        } catch (const platform::PortFailure& e) {
            SetPortError(e);
        } catch (const platform::TraceFailure& e) {
            PyErr_SetString(PyExc_OSError, e.what());
        }
    });

    py::class_<FixtureSession, Holder>(m, "FixtureSession",
                                       "One fixture's bus session, opened from options as on the pcfbus command line.")
        .def(py::init([](const std::vector<std::string>& args) {
                 py::gil_scoped_release released;  // opening a USB adapter takes its time
                 return Holder(new FixtureSession(args));
             }),
             py::arg("args"))
        .def(
            "write", [](FixtureSession& s, uint8_t value) { OnBus(s, [&] { s.write(value); }); }, py::arg("value"))
        .def("read", [](FixtureSession& s) { return OnBus<uint8_t>(s, [&] { return s.read(); }); })
        .def(
            "scan",
            [](FixtureSession& s, unsigned first, unsigned last, bool expandersOnly) {
                const app::ScanRange range{first, last, expandersOnly};
                return OnBus<std::vector<uint8_t>>(s, [&] { return s.scan(range); });
            },
            py::arg("first"), py::arg("last"), py::arg("expanders_only"))
        .def(
            "get",
            [](FixtureSession& s, uint8_t address, std::optional<uint8_t> reg, const std::string& mode,
               unsigned length) -> py::object {
                const app::RegisterModeWord word = Mode(mode, app::RegisterUse::Get);
                const app::RegisterValue got =
                    OnBus<app::RegisterValue>(s, [&] { return s.get(address, reg, word, length); });
                const bool block = reg && (word.mode == app::RegisterMode::Block || word.mode == app::RegisterMode::I2cBlock);
                if (block) return py::list(py::cast(got.block));
                return py::int_(got.value);
            },
            py::arg("address"), py::arg("register"), py::arg("mode"), py::arg("length"))
        .def(
            "set",
            [](FixtureSession& s, uint8_t address, uint8_t reg, const std::string& mode,
               const std::vector<unsigned>& values) {
                const app::RegisterModeWord word = Mode(mode, app::RegisterUse::Set);
                OnBus(s, [&] { s.set(address, reg, word, values); });
            },
            py::arg("address"), py::arg("register"), py::arg("mode"), py::arg("values"))
        .def(
            "dump",
            [](FixtureSession& s, uint8_t address, const std::string& mode, unsigned first, unsigned last) {
                const app::RegisterModeWord word = Mode(mode, app::RegisterUse::Dump);
                return OnBus<std::vector<std::optional<uint16_t>>>(s, [&] { return s.dump(address, word, first, last); });
            },
            py::arg("address"), py::arg("mode"), py::arg("first"), py::arg("last"))
        .def(
            "wait", [](FixtureSession& s, unsigned ms) { OnBus(s, [&] { s.wait(ms); }); }, py::arg("ms"))
        .def(
            "watch",
            [](FixtureSession& s, std::optional<unsigned long> count, std::optional<uint8_t> until, uint8_t mask,
               std::optional<uint64_t> timeoutUs, unsigned intervalMs) {
                const app::WatchEnds ends{count, until, mask, timeoutUs};
                std::vector<app::PinChange> changes;
                const app::WatchOutcome o =
                    OnBus<app::WatchOutcome>(s, [&] { return s.watch(ends, intervalMs, changes); });
                py::list got;
                for (const app::PinChange& c : changes) got.append(py::make_tuple(c.value, c.timeUs));
                return py::make_tuple(o.end == app::WatchOutcome::End::TimedOut, got);
            },
            py::arg("count"), py::arg("until"), py::arg("mask"), py::arg("timeout_us"), py::arg("interval_ms"))
        .def("check",
             [](FixtureSession& s) {
                 const WiringReport r = OnBus<WiringReport>(s, [&] { return s.check(); });
                 return py::make_tuple(r.ok, r.lagUs ? py::cast(*r.lagUs) : py::none(), r.settleUs, r.findings,
                                       r.verdict);
             })
        .def(
            "transfer",
            [](FixtureSession& s, const std::vector<py::tuple>& wanted) {
                // (read, address, count) or (write, address, bytes), converted while the GIL is held.
                std::vector<BusMessage> messages;
                for (const py::tuple& w : wanted) {
                    BusMessage message{w[0].cast<bool>(), w[1].cast<uint8_t>(), {}};
                    if (message.read) {
                        message.data.resize(w[2].cast<size_t>());
                    } else {
                        const std::string bytes = w[2].cast<std::string>();
                        message.data.assign(bytes.begin(), bytes.end());
                    }
                    messages.push_back(std::move(message));
                }
                OnBus(s, [&] { s.transfer(messages); });
                py::list read;
                for (const BusMessage& message : messages) {
                    if (message.read)
                        read.append(py::bytes(reinterpret_cast<const char*>(message.data.data()), message.data.size()));
                }
                return read;
            },
            py::arg("messages"))
        .def(
            "smbus",
            [](FixtureSession& s, uint8_t address, bool read, uint8_t command, uint32_t size, bool pec, uint8_t byte,
               uint16_t word, const std::string& block) {
                // The kernel's union i2c_smbus_data: byte, word, or block[0] the count and the bytes after it.
                smbus::Request r{.address = address, .read = read, .command = command,
                                 .size = static_cast<smbus::Size>(size), .pec = pec, .byte = byte, .word = word};
                for (size_t i = 0; i < block.size() && i < r.block.size(); ++i) r.block[i] = static_cast<uint8_t>(block[i]);
                OnBus(s, [&] { s.smbus(r); });
                return py::make_tuple(r.byte, r.word,
                                      py::bytes(reinterpret_cast<const char*>(r.block.data()), r.block.size()));
            },
            py::arg("address"), py::arg("read"), py::arg("command"), py::arg("size"), py::arg("pec"), py::arg("byte"),
            py::arg("word"), py::arg("block"))
        .def("close",
             [](FixtureSession& s) {
                 py::gil_scoped_release released;
                 s.close();
             })
        .def_property(
            // Under the fixture's lock, as every call: close() in another thread may be taking its bus away.
            "settle", [](FixtureSession& s) { return OnBus<unsigned>(s, [&] { return s.settleUs(); }); },
            [](FixtureSession& s, unsigned us) { OnBus(s, [&] { s.setSettleUs(us); }); })
        .def("measure_settle", [](FixtureSession& s) { OnBus(s, [&] { s.measureSettle(); }); })
        .def_property_readonly("closed", &FixtureSession::closed)
        .def_property_readonly("where", &FixtureSession::where);
}
