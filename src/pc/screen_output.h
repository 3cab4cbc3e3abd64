// Handing the text screen to the host terminal.
#pragma once

namespace kestrel::pc {

// Shows video memory and the cursor on the host terminal. Without `force` the
// terminal may skip a redraw that follows the last one too closely.
void presentScreen(bool force);

} // namespace kestrel::pc
