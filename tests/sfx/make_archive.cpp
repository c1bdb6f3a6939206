// Test helper: writes an archive with the engine.
//   sfx_make_archive ARCHIVE PASSWORD ALGORITHM NAME=FILE...
// Each NAME=FILE adds FILE under the entry name NAME (a relative path with '/').
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/archive_entry.h"
#include "engine/archive_keys.h"
#include "engine/archive_update.h"
#include "engine/entry_name.h"
#include "engine/fio.h"

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s ARCHIVE PASSWORD ALGORITHM NAME=FILE...\n", argv[0]);
        return 2;
    }
    sc::ArchiveEntryMap operations;
    for (int i = 4; i < argc; ++i) {
        const std::string item = argv[i];
        const std::size_t eq = item.find('=');
        if (eq == std::string::npos) return 2;
        std::string name;
        if (sc::EntryNameFromPath(item.substr(0, eq), name) != sc::DTWERR_OK) {
            std::fprintf(stderr, "bad entry name %s\n", item.substr(0, eq).c_str());
            return 2;
        }
        sc::ArchiveEntry entry;
        entry.status = sc::ENTRY_NEW;
        entry.source = item.substr(eq + 1);
        sc::fio::FileInfo info{};
        if (sc::fio::GetInfo(entry.source.c_str(), &info) != sc::DTWERR_OK) return 2;
        entry.size = info.size;
        entry.dosDate = info.date;
        entry.dosTime = info.time;
        operations.emplace(name, entry);
    }
    sc::ScopedKeySlots keys;
    const sc::Status s =
        sc::UpdateArchive(argv[1], argv[2], keys.slots, operations,
                          sc::AlgorithmFromStored(std::atoi(argv[3])), 1, 1, 0, nullptr);
    if (s != sc::DTWERR_OK) {
        std::fprintf(stderr, "SCUtility: %d\n", s);
        return 1;
    }
    return 0;
}
