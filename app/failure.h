// SPDX-License-Identifier: MIT
// What failed, in one line for the user, from whatever a run threw.
#pragma once

#include <exception>
#include <string>

namespace app {

// A port, trace or bus failure as its message; anything else as an internal error.
std::string Describe(const std::exception_ptr& e);

}  // namespace app
