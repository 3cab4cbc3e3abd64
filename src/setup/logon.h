// Logons without a drop file, and the system information screen.
#pragma once

namespace kestrel::setup {

void localLogon();
void sysopLogon();
void systemInfoScreen();

} // namespace kestrel::setup
