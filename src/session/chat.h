// The sysop's forced chat with the caller (ALT-C): both sides type, every key
// is shown on both screens, lines wrap by word at column 75, ESC ends it.
#pragma once

namespace kestrel::session {

void sysopChat();

} // namespace kestrel::session
