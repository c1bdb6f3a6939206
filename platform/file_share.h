#pragma once
// Sharing modes between openers of one file, for POSIX systems that have no such thing.
// Each opener announces what it does (read, write) and what it refuses others (deny read,
// deny write) as shared locks on four marker bytes far beyond any real file end, held by its
// open file description; it then tests the opposite marker bytes for other holders. Set-then-test
// on both sides means two conflicting openers can never both succeed (at worst, racing ones are
// both refused). The locks are advisory: only our own programs honour them. They are released
// when the descriptor (and every duplicate of it) is closed.

namespace sc {

struct ShareRequest {
    bool read = false;
    bool write = false;
    bool denyRead = false;
    bool denyWrite = false;
};

// True when the open may stand; false when another opener's access or sharing conflicts with
// this one. A file system without lock support grants everything. A descriptor opened without
// read access cannot hold locks: it is only checked against others, not seen by them.
[[nodiscard]] bool ShareAcquire(int fd, const ShareRequest& request) noexcept;

}  // namespace sc
