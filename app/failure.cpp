// SPDX-License-Identifier: MIT
// A run's failure in words.
#include "app/failure.h"

#include <new>
#include <stdexcept>

#include "base/bus_fault.h"
#include "base/program_end.h"

namespace app {

std::string Describe(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const platform::PortFailure& failure) {
        return failure.what();
    } catch (const platform::TraceFailure& failure) {
        return failure.what();
    } catch (const BusError& failure) {
        return failure.what();
    } catch (const std::bad_alloc&) {
        return "out of memory";
    } catch (const std::exception& other) {
        return std::string("internal error: ") + other.what();
    } catch (...) {
        return "internal error: unknown exception";
    }
}

}  // namespace app
