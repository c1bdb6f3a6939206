#include "engine/query_container.h"

#include <cstring>

#include "engine/fio.h"
#include "engine/format/archive_file.h"
#include "engine/format/block_codec.h"
#include "engine/format/mem.h"
#include "engine/legacy_reader.h"
#include "engine/update/archive_lock.h"
#include "platform/errlog.h"

namespace sc {
namespace {

// Bounded copy of a fixed text field that may lack its terminator.
void CopyIdentifier(char (&out)[26], const char* text, std::size_t size) {
    char field[27] = {};
    std::memcpy(field, text, std::min(size, sizeof field - 1));
    mem::StrCopy(out, sizeof out, field);
}

}  // namespace

Status QueryArchiveInfo(const std::string& path, const char* password, ContentKeySlots& keys,
                        ContainerInfo& info, ArchiveEntryMap* entries) {
    (void)EngineWorkBuffers();
    if (!fio::Exist(path.c_str())) return DTWERR_SC_NOT_FOUND;
    // An archive in the middle of an update is in use, not damaged.
    ArchiveLock lock;
    if (const Status s = lock.Acquire(path, false, "SCQueryContainerInfo", 119); s != DTWERR_OK) {
        return s == DTWERR_FIO_ACCESS ? DTWERR_SC_IN_USE : s;
    }

    OpenArchive archive;
    const Status status = OpenArchiveFile(path, password, keys, archive);
    if (status == DTWERR_SC_LEGACY) {
        (void)archive.file.Close();
        LegacyInfo legacy{};
        const Status legacyStatus = QueryLegacyArchiveInfo(path, legacy);
        info.version = legacy.version;
        info.algorithm = legacy.algorithm;
        CopyIdentifier(info.identifier, legacy.identifier, sizeof legacy.identifier);
        return legacyStatus;
    }
    if (status != DTWERR_OK) {
        if (archive.headerRead) {
            // Lets the caller name the version that wrote an archive it refuses.
            info.version = static_cast<std::uint16_t>(archive.header.writerVersion);
            CopyIdentifier(info.identifier, archive.header.identifier.data(),
                           archive.header.identifier.size());
        }
        ErrLogWrite(1, kModuleArchive, "SCQueryContainerInfo", 129, status,
                    "Cannot open archive %s", path.c_str());
        (void)archive.file.Close();
        return status;
    }

    const ArchiveHeader& header = archive.header;
    info.version = header.formatVersion;
    info.algorithm = header.algorithm;
    info.compression = header.compression;
    info.option = header.option;
    CopyIdentifier(info.identifier, header.identifier.data(), header.identifier.size());
    if (entries != nullptr) {
        for (const auto& [name, record] : archive.directory) {
            ArchiveEntry entry;
            entry.status = ENTRY_STORED;
            entry.size = record.size;  // sizes are unsigned 32-bit in the format
            entry.dosDate = record.dosDate;
            entry.dosTime = record.dosTime;
            entry.attributes = record.attributes;
            entries->insert_or_assign(name, std::move(entry));
        }
    }
    (void)archive.file.Close();
    return DTWERR_OK;
}

}  // namespace sc
