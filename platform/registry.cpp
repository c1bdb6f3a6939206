#include "platform/registry.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <utility>
#include <vector>

#include "platform/errlog.h"
#include "platform/unique_fd.h"

namespace sc::reg {
namespace {

constexpr const char* kModule = "REG";

// Text of the hive file; may hold a stored password, so it is wiped when released.
struct WipedText {
    std::string text;
    ~WipedText() { sc::SecureZero(text); }
};

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v == nullptr ? std::string() : std::string(v);
}

std::string HomeDirectory() {
    std::string home = Env("HOME");
    if (!home.empty()) return home;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr) {
        home = found->pw_dir;
    }
    return home;
}

std::string Parent(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

sc::Status FromErrno(int err) {
    switch (err) {
        case EACCES:
        case EPERM:
        case EROFS:
            return sc::DTWERR_FIO_ACCESS;
        case ENOSPC:
        case EDQUOT:
            return sc::DTWERR_FIO_DISK_FULL;
        default:
            return sc::DTWERR_FIO_FAILED;
    }
}

// Creates the missing folders of `dir` with mode 0700; existing ones are left as they are.
sc::Status MakeFolders(const std::string& dir) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode) ? sc::DTWERR_OK : sc::DTWERR_FIO_FAILED;
    for (std::size_t pos = 1; pos <= dir.size(); ++pos) {
        if (pos != dir.size() && dir[pos] != '/') continue;
        const std::string prefix = dir.substr(0, pos);
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return FromErrno(errno);
    }
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? sc::DTWERR_OK
                                                                : sc::DTWERR_FIO_FAILED;
}

class FileLock {
  public:
    // Exclusive locks create the lock file; shared locks use it if it can be opened at all,
    // since a reader may lack write access to the folder (the machine hive).
    static FileLock Take(const std::string& hivePath, bool exclusive, sc::Status& status) {
        const std::string lockPath = hivePath + ".lock";
        int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0 && !exclusive) fd = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) {
            status = FromErrno(errno);
            return FileLock(-1);
        }
        FileLock lock(fd);
        int rc;
        do {
            rc = ::flock(fd, exclusive ? LOCK_EX : LOCK_SH);
        } while (rc != 0 && errno == EINTR);
        status = rc == 0 ? sc::DTWERR_OK : FromErrno(errno);
        return lock;
    }
    FileLock(FileLock&&) noexcept = default;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

  private:
    explicit FileLock(int fd) : fd_(fd) {}
    sc::UniqueFd fd_;  // closing it releases the flock
};

enum class FileState { Missing, Read, Failed };

FileState ReadWhole(const std::string& path, std::string& out, int& err) {
    sc::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        err = errno;
        return errno == ENOENT ? FileState::Missing : FileState::Failed;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        err = errno;
        return FileState::Failed;
    }
    if (!S_ISREG(st.st_mode)) {
        err = EINVAL;
        return FileState::Failed;
    }
    // One more byte than allowed, so that an oversized file is seen as such by the parser.
    const std::size_t cap = kMaxHiveFileBytes + 1;
    const std::size_t want = std::min<std::size_t>(static_cast<std::size_t>(st.st_size) + 1, cap);
    out.clear();
    out.reserve(want);
    char buf[8192];
    while (out.size() < cap) {
        const ssize_t n = ::read(fd.get(), buf, std::min(sizeof buf, cap - out.size()));
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            sc::SecureZero(buf, sizeof buf);
            return FileState::Failed;
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    sc::SecureZero(buf, sizeof buf);
    return FileState::Read;
}

// Renames a file that does not parse to "<path>.bad-<time>[-n]" without replacing anything.
bool MoveAside(const std::string& path, std::string& aside) {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    for (int n = 0; n < 100; ++n) {
        aside = path + ".bad-" + stamp + (n == 0 ? std::string() : "-" + std::to_string(n));
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
            return true;
        }
        if (errno == EEXIST) continue;
        if (errno != EINVAL && errno != ENOSYS) return false;
        // File system without RENAME_NOREPLACE: check, then rename (we hold the lock).
        if (::access(aside.c_str(), F_OK) == 0) continue;
        return ::rename(path.c_str(), aside.c_str()) == 0;
    }
    return false;
}

std::atomic<bool> gMachineBadReported{false};

enum class LoadMode { ReadOnly, MoveAsideIfBad };

// Loads the hive file at `path` while the caller holds the lock. `bad` tells whether the file
// did not parse (only meaningful in ReadOnly mode; MoveAsideIfBad deals with it).
sc::Status LoadFile(Hive hive, const std::string& path, LoadMode mode, HiveStore& store,
                    bool& existed, bool& bad) {
    existed = false;
    bad = false;
    store = HiveStore(hive);
    WipedText file;
    int err = 0;
    switch (ReadWhole(path, file.text, err)) {
        case FileState::Missing:
            return sc::DTWERR_OK;
        case FileState::Failed: {
            const sc::Status s = FromErrno(err);
            sc::ErrLogWrite(1, kModule, "Load", __LINE__, s, "cannot read %s: %s", path.c_str(),
                            std::strerror(err));
            return s;
        }
        case FileState::Read:
            break;
    }
    existed = true;
    std::string why;
    if (auto parsed = HiveStore::Parse(hive, file.text, &why)) {
        store = std::move(*parsed);
        return sc::DTWERR_OK;
    }
    bad = true;
    if (mode == LoadMode::ReadOnly) return sc::DTWERR_OK;
    std::string aside;
    if (!MoveAside(path, aside)) {
        const int e = errno;
        sc::ErrLogWrite(1, kModule, "Load", __LINE__, sc::DTWERR_FIO_FAILED,
                        "%s does not parse (%s) and cannot be moved aside: %s", path.c_str(),
                        why.c_str(), std::strerror(e));
        return sc::DTWERR_FIO_FAILED;
    }
    sc::ErrLogWrite(1, kModule, "Load", __LINE__, sc::DTWERR_FIO_FAILED,
                    "%s does not parse (%s); kept as %s, starting empty", path.c_str(), why.c_str(),
                    aside.c_str());
    existed = false;
    return sc::DTWERR_OK;
}

// Writes `text` to a temporary file beside `path` and renames it over `path`, so a failure
// leaves the old file intact.
sc::Status SaveFile(const std::string& path, const std::string& text) {
    std::string tmp = path + ".tmp-XXXXXX";
    sc::UniqueFd fd(::mkostemp(tmp.data(), O_CLOEXEC));  // mode 0600
    if (fd.get() < 0) {
        const sc::Status s = FromErrno(errno);
        sc::ErrLogWrite(1, kModule, "Save", __LINE__, s, "cannot create %s: %s", tmp.c_str(),
                        std::strerror(errno));
        return s;
    }
    const auto fail = [&](int line, int err) {
        const sc::Status s = FromErrno(err);
        sc::ErrLogWrite(1, kModule, "Save", line, s, "cannot write %s: %s", path.c_str(),
                        std::strerror(err));
        ::unlink(tmp.c_str());
        return s;
    };
    if (::fchmod(fd.get(), 0600) != 0) return fail(__LINE__, errno);
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd.get(), text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(__LINE__, errno);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd.get()) != 0) return fail(__LINE__, errno);
    if (fd.Close() != 0) return fail(__LINE__, errno);
    if (::rename(tmp.c_str(), path.c_str()) != 0) return fail(__LINE__, errno);
    sc::UniqueFd dir(::open(Parent(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) (void)::fsync(dir.get());  // the data is in place; this only hardens it
    return sc::DTWERR_OK;
}

// The current contents for reading. Never fails: problems read as an empty hive.
HiveStore LoadForReading(Hive hive) {
    HiveStore store(hive);
    const std::string path = HivePath(hive);
    if (path.empty()) return store;
    bool existed = false, bad = false;
    {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) return store;  // nothing to read, nothing to lock
        sc::Status lockStatus = sc::DTWERR_OK;
        // Reading without the lock is still safe against our writers, which replace by rename.
        FileLock lock = FileLock::Take(path, false, lockStatus);
        if (LoadFile(hive, path, LoadMode::ReadOnly, store, existed, bad) != sc::DTWERR_OK) {
            return HiveStore(hive);
        }
    }
    if (!bad) return store;
    if (hive == Hive::LocalMachine) {
        if (!gMachineBadReported.exchange(true)) {
            sc::ErrLogWrite(1, kModule, "Load", __LINE__, sc::DTWERR_FIO_FAILED,
                            "%s does not parse; machine settings ignored", path.c_str());
        }
        return HiveStore(hive);
    }
    // Upgrade to the exclusive lock to move the bad file aside; another process may have
    // repaired or replaced it in between, so load again.
    sc::Status lockStatus = sc::DTWERR_OK;
    FileLock lock = FileLock::Take(path, true, lockStatus);
    if (lockStatus != sc::DTWERR_OK ||
        LoadFile(hive, path, LoadMode::MoveAsideIfBad, store, existed, bad) != sc::DTWERR_OK) {
        return HiveStore(hive);
    }
    return store;
}

sc::Status UpdateImpl(Hive hive, const std::function<sc::Status(HiveStore&)>& change) {
    if (hive == Hive::LocalMachine) {
        sc::ErrLogWrite(1, kModule, "Update", __LINE__, sc::DTWERR_FIO_ACCESS,
                        "machine settings are read-only");
        return sc::DTWERR_FIO_ACCESS;
    }
    const std::string path = HivePath(hive);
    if (path.empty()) {
        sc::ErrLogWrite(1, kModule, "Update", __LINE__, sc::DTWERR_FIO_FAILED,
                        "no home folder for the user settings");
        return sc::DTWERR_FIO_FAILED;
    }
    if (const sc::Status s = MakeFolders(Parent(path)); s != sc::DTWERR_OK) {
        sc::ErrLogWrite(1, kModule, "Update", __LINE__, s, "cannot create the folder of %s",
                        path.c_str());
        return s;
    }
    sc::Status s = sc::DTWERR_OK;
    FileLock lock = FileLock::Take(path, true, s);
    if (s != sc::DTWERR_OK) {
        sc::ErrLogWrite(1, kModule, "Update", __LINE__, s, "cannot lock %s: %s", path.c_str(),
                        std::strerror(errno));
        return s;
    }
    HiveStore store(hive);
    bool existed = false, bad = false;
    if ((s = LoadFile(hive, path, LoadMode::MoveAsideIfBad, store, existed, bad)) !=
        sc::DTWERR_OK) {
        return s;
    }
    WipedText before{store.Serialize()};
    if ((s = change(store)) != sc::DTWERR_OK) {
        if (s == sc::DTWERR_ILLEGAL_ARGUMENT) {
            sc::ErrLogWrite(1, kModule, "Update", __LINE__, s, "invalid key, name or value");
        }
        return s;
    }
    WipedText after{store.Serialize()};
    if (after.text.size() > kMaxHiveFileBytes) {
        // Saving it would make a file that no later load accepts.
        sc::ErrLogWrite(1, kModule, "Update", __LINE__, sc::DTWERR_ILLEGAL_ARGUMENT,
                        "%s would grow beyond %zu bytes", path.c_str(), kMaxHiveFileBytes);
        return sc::DTWERR_ILLEGAL_ARGUMENT;
    }
    if (existed && after.text == before.text) return sc::DTWERR_OK;  // keep the file as it is
    return SaveFile(path, after.text);
}

}  // namespace

std::string HivePath(Hive hive) {
    if (hive == Hive::LocalMachine) {
        std::string p = Env("SEALEDCHAMBER_MACHINE_REG");
        return p.empty() ? std::string("/etc/sealedchamber/machine.reg") : p;
    }
    std::string p = Env("SEALEDCHAMBER_USER_REG");
    if (!p.empty()) return p;
    std::string config = Env("XDG_CONFIG_HOME");
    if (config.empty() || config.front() != '/') {
        const std::string home = HomeDirectory();
        if (home.empty()) return std::string();
        config = home + "/.config";
    }
    return config + "/sealedchamber/user.reg";
}

HiveStore Load(Hive hive) {
    try {
        return LoadForReading(hive);
    } catch (const std::bad_alloc&) {
        return HiveStore(hive);
    }
}

bool KeyExists(Hive hive, std::string_view keyPath) {
    return Load(hive).KeyExists(keyPath);
}

std::optional<Value> Read(Hive hive, std::string_view keyPath, std::string_view name) {
    try {
        const HiveStore store = Load(hive);
        const Value* v = store.Find(keyPath, name);
        return v == nullptr ? std::nullopt : std::optional<Value>(*v);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

std::optional<std::uint32_t> ReadDword(Hive hive, std::string_view keyPath, std::string_view name) {
    const auto v = Read(hive, keyPath, name);
    return v ? v->AsDword() : std::nullopt;
}

std::optional<std::string> ReadString(Hive hive, std::string_view keyPath, std::string_view name) {
    const auto v = Read(hive, keyPath, name);
    return v ? v->AsString() : std::nullopt;
}

std::optional<sc::SecureBuffer> ReadBinary(Hive hive, std::string_view keyPath,
                                           std::string_view name) {
    const auto v = Read(hive, keyPath, name);
    if (!v || v->type() != kTypeBinary) return std::nullopt;
    sc::SecureBuffer out(v->size());
    if (v->size() != 0) std::memcpy(out.data(), v->data().data(), v->size());
    return out;
}

std::vector<NamedValue> EnumValues(Hive hive, std::string_view keyPath) {
    try {
        return Load(hive).Values(keyPath);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

std::vector<std::string> EnumSubkeys(Hive hive, std::string_view keyPath) {
    try {
        return Load(hive).Subkeys(keyPath);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

sc::Status Update(Hive hive, const std::function<sc::Status(HiveStore&)>& change) {
    try {
        return UpdateImpl(hive, change);
    } catch (const std::bad_alloc&) {
        sc::ErrLogWrite(1, kModule, "Update", __LINE__, sc::DTWERR_NO_MEMORY, "out of memory");
        return sc::DTWERR_NO_MEMORY;
    }
}

sc::Status CreateKey(Hive hive, std::string_view keyPath) {
    return Update(hive, [&](HiveStore& s) { return s.CreateKey(keyPath); });
}

sc::Status Write(Hive hive, std::string_view keyPath, std::string_view name, const Value& value) {
    return Update(hive, [&](HiveStore& s) { return s.Set(keyPath, name, value); });
}

sc::Status WriteDword(Hive hive, std::string_view keyPath, std::string_view name, std::uint32_t v) {
    return Write(hive, keyPath, name, Value::Dword(v));
}

sc::Status WriteString(Hive hive, std::string_view keyPath, std::string_view name,
                       std::string_view utf8) {
    return Write(hive, keyPath, name, Value::String(utf8));
}

sc::Status WriteBinary(Hive hive, std::string_view keyPath, std::string_view name,
                       std::span<const std::uint8_t> bytes) {
    return Write(hive, keyPath, name, Value::Binary(bytes));
}

sc::Status DeleteValue(Hive hive, std::string_view keyPath, std::string_view name) {
    return Update(hive, [&](HiveStore& s) { return s.DeleteValue(keyPath, name); });
}

sc::Status DeleteKey(Hive hive, std::string_view keyPath) {
    return Update(hive, [&](HiveStore& s) { return s.DeleteKey(keyPath); });
}

}  // namespace sc::reg
