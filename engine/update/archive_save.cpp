#include "engine/archive_save.h"

#include <sys/stat.h>

#include <array>
#include <span>

#include "engine/archive_format.h"
#include "engine/archive_update.h"
#include "engine/fio.h"
#include "engine/format/archive_file.h"
#include "engine/format/archive_io.h"
#include "engine/update/archive_lock.h"
#include "engine/update/shadow_file.h"
#include "platform/errlog.h"
#include "platform/secure_memory.h"

namespace sc {
namespace {

constexpr char kFn[] = "SCSaveArchive";

// Lines of this system's own reports.
constexpr int kLineTooBig = 130;
constexpr int kLineLock = 140;
constexpr int kLineOldPassword = 224;

struct DataKey {
    std::array<std::uint8_t, kDataKeySize> bytes{};
    ~DataKey() { SecureZero(bytes.data(), bytes.size()); }
};

void EmptyNewSlots(ContentKeySlots& slots, const ContentKeySlots& old) {
    for (CipherKeyObject** slot : {&slots.encrypt, &slots.decrypt}) {
        if (*slot != nullptr && *slot != old.encrypt && *slot != old.decrypt) ReleaseKey(*slot);
        *slot = nullptr;
    }
}

// Puts the new identifier and wrapped key into the header of the finished archive `file`,
// keeping every other field as the update left it. `path` names the archive in reports.
Status WriteNewHeader(fio::File& file, const char* path, const std::array<char, 26>& identifier,
                      const std::array<std::uint8_t, kDataKeySize>& wrappedKey) {
    std::array<std::uint8_t, kArchiveHeaderSize> raw{};
    std::uint32_t got = 0;
    if (SeekTo(file, kHeaderOffset) != DTWERR_OK || ReadFully(file, raw, got) != DTWERR_OK ||
        got != raw.size()) {
        ErrLogWrite(1, kModuleArchive, kFn, 262, DTWERR_SC_SEEK, "Position error %s", path);
        return DTWERR_SC_SEEK;
    }
    ArchiveHeader header = UnpackArchiveHeader(raw);
    header.identifier = identifier;
    header.wrappedKey = wrappedKey;
    const Status s = WriteArchiveHeader(file, header);
    if (s == DTWERR_SC_SEEK) {
        ErrLogWrite(1, kModuleArchive, kFn, 262, s, "Position error %s", path);
    } else if (s == DTWERR_FIO_DISK_FULL) {
        ErrLogWrite(1, kModuleArchive, kFn, 279, s, "Cannot write enough Data to file %s", path);
    } else if (s != DTWERR_OK) {
        ErrLogWrite(1, kModuleArchive, kFn, 272, s, "Write error for new file %s", path);
    }
    return s;
}

// Copies the archive `source` into a new hidden file beside `target`, with the source's date
// and time and its mode made writable (a read-only copy could not be updated).
Status CopyBeside(const std::string& source, ShadowFile& shadow, const std::string& target,
                  fio::File& copy) {
    fio::File in;
    if (Status s = in.Open(source.c_str(), fio::FIO_READ, fio::FIO_DENY_NONE); s != DTWERR_OK) {
        ErrLogWrite(1, kModuleArchive, kFn, 150, DTWERR_FIO_COPY, "Cannot copy %s", source.c_str());
        return DTWERR_FIO_COPY;
    }
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) return DTWERR_FIO_COPY;
    if (Status s = shadow.Create(ResolveArchivePath(target), copy, kFn); s != DTWERR_OK) {
        return s;
    }
    if (Status s = shadow.CopyFrom(in.get(), copy); s != DTWERR_OK) return s;
    (void)::fchmod(copy.get(), (st.st_mode & 07777) | S_IWUSR);
    std::uint16_t date = 0;
    std::uint16_t time = 0;
    if (fio::GetDateTime(source.c_str(), &date, &time) == DTWERR_OK) {
        (void)fio::SetDateTimeOf(copy.get(), date, time);
    }
    return DTWERR_OK;
}

}  // namespace

Status SaveArchive(const std::string& source, const std::string& target, const char* oldPassword,
                   ContentKeySlots& oldKeys, const char* newPassword, ContentKeySlots& newKeys,
                   std::uint32_t option, const ArchiveEntryMap& operations,
                   EngineObserver* observer) {
    if (Status s = CheckArchiveTotal(operations, target, kFn, kLineTooBig); s != DTWERR_OK) {
        return s;
    }
    EmptyNewSlots(newKeys, oldKeys);
    if (TryEngineWorkBuffers() == nullptr) return DTWERR_SC_NO_MEMORY;

    const bool sameFile = IsArchiveItself(source, target);
    ArchiveLock targetLock;
    // Save as: all work happens on a copy beside the target, renamed over it at the end.
    ShadowFile shadow;
    auto fail = [&](Status s) {
        ReleaseKeySlots(newKeys);
        shadow.Discard();
        return s;
    };

    if (!sameFile) {
        // The source must not change while it is copied, nor an existing target be replaced
        // under another updater.
        ArchiveLock sourceLock;
        if (Status s = sourceLock.Acquire(source, false, kFn, kLineLock); s != DTWERR_OK) return s;
        if (fio::Exist(target.c_str())) {
            if (Status s = targetLock.Acquire(target, true, kFn, kLineLock); s != DTWERR_OK) {
                return s;
            }
        }
        if (!ReportPhase(observer, ProgressPhase::CopyingArchive)) {
            return DTWERR_SC_CANCELLED;
        }
        fio::File copy;
        if (Status s = CopyBeside(source, shadow, target, copy); s != DTWERR_OK) return fail(s);
        (void)copy.Close();
        sourceLock.Release();
        if (!ReportPhase(observer, ProgressPhase::GeneratingKey)) {
            return fail(DTWERR_SC_CANCELLED);
        }
    } else if (Status s = targetLock.Acquire(target, true, kFn, kLineLock); s != DTWERR_OK) {
        return s;
    }
    const std::string& work = sameFile ? target : shadow.path();

    OpenArchive archive;
    if (Status s = OpenArchiveFile(work, oldPassword, oldKeys, archive, kFn); s != DTWERR_OK) {
        return fail(s);
    }
    const ArchiveHeader header = archive.header;
    const char* path = target.c_str();
    auto failOpen = [&](int line, Status s, const char* text) {
        (void)archive.file.Close();
        ErrLogWrite(1, kModuleArchive, kFn, line, s, "%s", text);
        return fail(s);
    };

    // The data key under the old password, then wrapped under the new one.
    DataKey dataKey;
    std::array<std::uint8_t, kDataKeySize> wrapped{};
    const std::optional<Algorithm> algorithm = AlgorithmFromStored(header.algorithm);
    {
        KeyPair oldPasswordKeys;
        if (Status s = algorithm ? MakePasswordKeys(*algorithm, oldPassword, header.keyWrapIv,
                                                    header.iterationFactor, oldPasswordKeys)
                                 : DTWERR_SC_BAD_ALGORITHM;
            s != DTWERR_OK) {
            return failOpen(165, s, "encryption error");
        }
        if (UnwrapDataKey(oldPasswordKeys, header.keyWrapIv, header.wrappedKey, dataKey.bytes) !=
            DTWERR_OK) {
            return failOpen(165, DTWERR_SC_CRYPT, "encryption error");
        }
    }
    {
        KeyPair newPasswordKeys;
        if (Status s = MakePasswordKeys(*algorithm, newPassword, header.keyWrapIv,
                                        header.iterationFactor, newPasswordKeys);
            s != DTWERR_OK) {
            return failOpen(180, s, "cannot get keys");
        }
        if (WrapDataKey(newPasswordKeys, header.keyWrapIv, dataKey.bytes, wrapped) != DTWERR_OK) {
            return failOpen(198, DTWERR_SC_CRYPT, "encryption error");
        }
    }
    if (Status s = MakeContentKeys(*algorithm, dataKey.bytes, newKeys); s != DTWERR_OK) {
        return failOpen(212, s, "Error creating a key value");
    }
    std::array<std::uint8_t, kCheckValueSize> check{};
    if (ComputeCheckValue(newKeys.encrypt, check) != DTWERR_OK) {
        return failOpen(222, DTWERR_SC_CRYPT, "Error creating a key value");
    }
    // Filled old key slots open the archive without the old password: it is verified here,
    // before anything would be wrapped under a wrong key.
    if (check != header.checkValue) {
        (void)archive.file.Close();
        ErrLogWrite(1, kModuleArchive, kFn, kLineOldPassword, DTWERR_SC_PASSWORD,
                    "Old password does not open archive %s", path);
        return fail(DTWERR_SC_PASSWORD);
    }
    std::array<char, 26> identifier{};
    if (Status s = NewArchiveIdentifier(identifier); s != DTWERR_OK) {
        (void)archive.file.Close();
        ErrLogWrite(1, kModuleArchive, kFn, 251, s, "checksum generating error - %s", path);
        return fail(s);
    }

    (void)ReportPhase(observer, oldKeys.Filled() ? ProgressPhase::ProcessingArchive
                                                 : ProgressPhase::GeneratingKey);
    (void)archive.file.Close();
    // The new header goes in last, into the finished archive: until the update is committed the
    // old password still opens it.
    UpdateControl control;
    if (!sameFile) control.workFile = &shadow.path();
    control.beforeCommit = [&](fio::File& file) {
        return WriteNewHeader(file, path, identifier, wrapped);
    };
    if (Status s = UpdateArchiveUnchecked(target, newPassword, newKeys, operations, algorithm,
                                          static_cast<int>(header.compression), 0, option, observer,
                                          true, control);
        s != DTWERR_OK) {
        return fail(s);
    }
    if (!sameFile) {
        fio::File done;
        if (Status s = done.Open(shadow.path().c_str(), fio::FIO_READ, fio::FIO_DENY_NONE);
            s != DTWERR_OK) {
            return fail(DTWERR_SC_ACCESS);
        }
        if (Status s = shadow.Commit(done, true); s != DTWERR_OK) return fail(s);
    }
    return DTWERR_OK;
}

}  // namespace sc
