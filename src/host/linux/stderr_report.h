// The node's lines on standard error ("kestrel: ..."), which boards log. A
// board that never drains the pipe must not stop the node: a line the
// descriptor does not take at once is dropped and counted, and the count is
// told with the next line that goes through. Reports of one kind that come
// often (a peer refused, say) are summed instead of one line each: the first
// is told at once, the rest as one sum at most once a second and at the end.
#pragma once

#include "host/linux/fd.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kestrel::host::linuxhost {

// Writes "kestrel: <text>\n" to standard error without waiting. With `kind`
// set, a report of that kind within a second of the last one told is only
// counted; `summary` words the sum ("refused monitor peers" gives "12
// refused monitor peers"). `kind` and `summary` must outlive the program
// (string literals).
void reportLine(const std::string& text, const char* kind = nullptr, const char* summary = nullptr);

// Tells the sums still owed (the program ends).
void flushReports();
// Tells the sums that have waited a second or more; cheap enough to call
// from any wait.
void tickReports();

// The writer behind those calls, for one descriptor.
class ReportWriter {
public:
    static constexpr std::int64_t sumGapMs = 1000;

    // A pipe or terminal is opened once more, non-blocking, as a description
    // of the writer's own: setting O_NONBLOCK on `fd` itself would change it
    // for the board that shares it. A socket is sent to without waiting; a
    // file never holds a writer up.
    explicit ReportWriter(int fd);
    ReportWriter(const ReportWriter&) = delete;
    ReportWriter& operator=(const ReportWriter&) = delete;

    void report(const std::string& text, const char* kind, const char* summary, std::int64_t nowMs);
    void tick(std::int64_t nowMs);
    void flush(std::int64_t nowMs);
    // Lines dropped so far because the descriptor did not take them.
    unsigned dropped() const { return dropped_; }

private:
    struct Kind {
        const char* name = nullptr;
        const char* summary = nullptr;
        unsigned pending = 0; // counted since the last line told
        std::int64_t toldMs = 0;
        bool told = false;
    };
    bool write(std::string line);
    void tell(const std::string& text);
    void tellSum(Kind& k, std::int64_t nowMs);
    Kind* kindOf(const char* name, const char* summary);

    int fd_ = -1; // what the lines are written to
    Fd opened_;   // fd_, when it was opened here
    bool socket_ = false;
    unsigned dropped_ = 0;
    unsigned droppedTold_ = 0;
    std::vector<Kind> kinds_;
};

} // namespace kestrel::host::linuxhost
