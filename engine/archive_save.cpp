#include "engine/archive_save.h"

#include <array>
#include <span>

#include "engine/archive_file.h"
#include "engine/archive_format.h"
#include "engine/archive_io.h"
#include "engine/archive_lock.h"
#include "engine/archive_update.h"
#include "engine/fio.h"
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
        if (*slot != nullptr && *slot != old.encrypt && *slot != old.decrypt) SCReleaseKey(*slot);
        *slot = nullptr;
    }
}

// Puts the new identifier and wrapped key into the header on disk, keeping every other field
// as the update left it.
Status WriteNewHeader(const std::string& target, const std::array<char, 26>& identifier,
                      const std::array<std::uint8_t, kDataKeySize>& wrappedKey) {
    const char* path = target.c_str();
    fio::File file;
    std::array<std::uint8_t, kArchiveHeaderSize> raw{};
    std::uint32_t got = 0;
    if (file.Open(path, fio::FIO_READ_WRITE, fio::FIO_DENY_NONE) != DTWERR_OK ||
        SeekTo(file, kHeaderOffset) != DTWERR_OK || ReadFully(file, raw, got) != DTWERR_OK ||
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
    const Status closed = file.Close();
    return s != DTWERR_OK ? s : closed;
}

}  // namespace

Status SCSaveArchive(const std::string& source, const std::string& target, const char* oldPassword,
                     ContentKeySlots& oldKeys, const char* newPassword, ContentKeySlots& newKeys,
                     std::uint32_t option, const ArchiveEntryMap& operations,
                     QuestionCallback question, ProgressCallback progress, void* context) {
    if (Status s = CheckArchiveTotal(operations, target, kFn, kLineTooBig); s != DTWERR_OK) {
        return s;
    }
    EmptyNewSlots(newKeys, oldKeys);
    if (TryEngineWorkBuffers() == nullptr) return DTWERR_SC_NO_MEMORY;

    const bool sameFile = IsArchiveItself(source, target);
    ArchiveLock targetLock;
    bool copied = false;
    auto fail = [&](Status s) {
        ReleaseKeySlots(newKeys);
        if (copied) {
            targetLock.Release();
            (void)fio::Delete(target.c_str());
        }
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
        if (!ReportProgress(progress, context, kProgressCopyingArchive, 0)) {
            return DTWERR_SC_CANCELLED;
        }
        // A read-only source would give a read-only copy, which could neither take the
        // source's date nor be updated: the attributes stay off for the copy.
        std::uint32_t attributes = 0;
        const bool haveAttributes = fio::GetAttr(source.c_str(), &attributes) == DTWERR_OK;
        if (haveAttributes) (void)fio::SetAttr(source.c_str(), 0);
        const Status copy = fio::Copy(source.c_str(), target.c_str(), fio::FIO_COPY_KEEP_TIME);
        if (haveAttributes) (void)fio::SetAttr(source.c_str(), attributes);
        if (copy != DTWERR_OK) return copy;
        copied = true;
        sourceLock.Release();
        if (Status s = targetLock.Acquire(target, true, kFn, kLineLock); s != DTWERR_OK) {
            copied = false;  // someone else's now
            return fail(s);
        }
        if (!ReportProgress(progress, context, kProgressGeneratingKey, 0)) {
            return fail(DTWERR_SC_CANCELLED);
        }
    } else if (Status s = targetLock.Acquire(target, true, kFn, kLineLock); s != DTWERR_OK) {
        return s;
    }

    OpenArchive archive;
    if (Status s = OpenArchiveFile(target, oldPassword, oldKeys, archive, kFn); s != DTWERR_OK) {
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
    {
        KeyPair oldPasswordKeys;
        if (Status s = MakePasswordKeys(header.algorithm, oldPassword, header.keyWrapIv,
                                        header.iterationFactor, oldPasswordKeys);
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
        if (Status s = MakePasswordKeys(header.algorithm, newPassword, header.keyWrapIv,
                                        header.iterationFactor, newPasswordKeys);
            s != DTWERR_OK) {
            return failOpen(180, s, "cannot get keys");
        }
        if (WrapDataKey(newPasswordKeys, header.keyWrapIv, dataKey.bytes, wrapped) != DTWERR_OK) {
            return failOpen(198, DTWERR_SC_CRYPT, "encryption error");
        }
    }
    if (Status s = MakeContentKeys(header.algorithm, dataKey.bytes, newKeys); s != DTWERR_OK) {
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

    (void)ReportProgress(progress, context,
                         oldKeys.Filled() ? kProgressProcessingArchive : kProgressGeneratingKey, 0);
    (void)archive.file.Close();
    if (Status s = SCiUpdateArchive(target, newPassword, newKeys, operations, header.algorithm,
                                    static_cast<int>(header.compression), 0, option, question,
                                    progress, context, true);
        s != DTWERR_OK) {
        return fail(s);
    }
    if (Status s = WriteNewHeader(target, identifier, wrapped); s != DTWERR_OK) return fail(s);
    return DTWERR_OK;
}

}  // namespace sc
