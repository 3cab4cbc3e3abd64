// Drop-file dispatch by board type.
#pragma once

#include "common/pstring.h"
#include "setup/door_session.h"

#include <array>

namespace kestrel::setup {

extern const std::array<PString<15>, 14> bbsTypeNames;
extern const std::array<PString<15>, 14> dropFileNames;

void readDropFile();

} // namespace kestrel::setup
