// The node's lines on standard error ("kestrel: ..."), which boards log. A
// board that never drains the pipe must not stop the node: a line the
// descriptor does not take at once is dropped and counted, and the count is
// told with the next line that goes through. Reports of one kind that come
// often (a peer refused, say) are summed instead of one line each: the first
// is told at once, the rest as one sum at most once a second and at the end.
#pragma once

#include <string>

namespace kestrel::host::linuxhost {

// Writes "kestrel: <text>\n" without waiting. With `kind` set, a report of
// that kind within a second of the last one told is only counted; `summary`
// words the sum ("refused monitor peers" gives "12 refused monitor peers").
void reportLine(const std::string& text, const char* kind = nullptr, const char* summary = nullptr);

// Tells the sums still owed (the program ends).
void flushReports();
// Tells the sums that have waited a second or more; cheap enough to call
// from any wait.
void tickReports();

// Lines dropped so far because standard error did not take them.
unsigned droppedReports();

} // namespace kestrel::host::linuxhost
