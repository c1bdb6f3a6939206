#include "sfx/payload_temp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/errlog.h"
#include "platform/unique_fd.h"
#include "sfx/payload_section.h"

namespace sc::sfx {
namespace {

constexpr char kModule[] = "SFX";
constexpr char kFn[] = "LocatePayload";
constexpr int kLineOpenExe = 201;
constexpr int kLineFolder = 202;
constexpr int kLineFile = 203;
constexpr int kLineCopy = 204;
constexpr int kLinePlaceholder = 205;

std::string TempRoot() {
    const char* dir = std::getenv("TMPDIR");
    if (dir != nullptr && dir[0] == '/') return dir;
    return "/tmp";
}

bool CopyOut(int in, std::uint64_t offset, std::uint64_t size, int out) {
    std::vector<std::uint8_t> buffer(64 * 1024);
    while (size > 0) {
        const std::size_t want =
            static_cast<std::size_t>(size < buffer.size() ? size : buffer.size());
        const ssize_t n = ::pread(in, buffer.data(), want, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        std::size_t done = 0;
        while (done < static_cast<std::size_t>(n)) {
            const ssize_t w =
                ::write(out, buffer.data() + done, static_cast<std::size_t>(n) - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return false;
            done += static_cast<std::size_t>(w);
        }
        offset += static_cast<std::uint64_t>(n);
        size -= static_cast<std::uint64_t>(n);
    }
    return true;
}

// Whether the payload is the placeholder of a stub as built (the start is enough: no archive
// begins with it).
bool IsPlaceholder(int in, const PayloadLocation& location) {
    if (location.size != kPlaceholderSize) return false;
    char start[kPlaceholderText.size()] = {};
    const ssize_t n = ::pread(in, start, sizeof start, static_cast<off_t>(location.offset));
    return n == static_cast<ssize_t>(sizeof start) &&
           std::string_view(start, sizeof start) == kPlaceholderText;
}

}  // namespace

Status PayloadTemp::Create(const std::string& exePath) {
    Remove();
    UniqueFd exe(::open(exePath.c_str(), O_RDONLY | O_CLOEXEC));
    if (exe.get() < 0) {
        (void)ErrLogWrite(1, kModule, kFn, kLineOpenExe, DTWERR_NOT_INITIALISED,
                          "cannot open own executable (%d)", errno);
        return DTWERR_NOT_INITIALISED;
    }
    PayloadLocation location;
    if (CheckStubFd(exe.get(), location) != DTWERR_OK) return DTWERR_NOT_INITIALISED;
    if (IsPlaceholder(exe.get(), location)) {
        (void)ErrLogWrite(1, kModule, kFn, kLinePlaceholder, DTWERR_NOT_INITIALISED,
                          "the stub carries no archive");
        return DTWERR_NOT_INITIALISED;
    }

    std::string pattern = TempRoot() + "/sealsfx-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        (void)ErrLogWrite(1, kModule, kFn, kLineFolder, DTWERR_NOT_INITIALISED,
                          "cannot make a temporary folder (%d)", errno);
        return DTWERR_NOT_INITIALISED;
    }
    folder_ = pattern;
    const std::string archive = folder_ + "/SFX.ivc";
    UniqueFd out(
        ::open(archive.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (out.get() < 0) {
        (void)ErrLogWrite(1, kModule, kFn, kLineFile, DTWERR_NOT_INITIALISED,
                          "cannot create the temporary archive (%d)", errno);
        Remove();
        return DTWERR_NOT_INITIALISED;
    }
    archive_ = archive;
    if (!CopyOut(exe.get(), location.offset, location.size, out.get()) ||
        ::close(out.release()) != 0) {
        (void)ErrLogWrite(1, kModule, kFn, kLineCopy, DTWERR_NOT_INITIALISED,
                          "cannot copy the payload (%d)", errno);
        Remove();
        return DTWERR_NOT_INITIALISED;
    }
    return DTWERR_OK;
}

void PayloadTemp::Remove() noexcept {
    if (!archive_.empty()) (void)::unlink(archive_.c_str());
    if (!folder_.empty()) (void)::rmdir(folder_.c_str());
    archive_.clear();
    folder_.clear();
}

}  // namespace sc::sfx
