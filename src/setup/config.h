// The configuration file and the command line.
#pragma once

#include "common/pstring.h"

#include <string_view>

namespace kestrel::setup {

void readConfiguration(const Text& fileName);
// The error display of the local console: bells, "ERROR: " and the message,
// bells, a 2-second pause. Does not end the run.
void configError(std::string_view message);
[[noreturn]] void invalidParameter();

} // namespace kestrel::setup
