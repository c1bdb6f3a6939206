#pragma once
// What an extraction could not do, entry by entry, so that a caller can name the entries and
// refuse to wipe an archive whose contents did not all arrive.
#include <string>
#include <vector>

#include "platform/status.h"

namespace sc {

struct ExtractProblem {
    std::string name;  // the entry's name as stored in the archive
    Status status;     // why it was not extracted (refused, damaged, not writable, case clash)
};

struct ExtractReport {
    std::vector<ExtractProblem> problems;  // in the order the entries were met
    std::vector<std::string> skipped;      // entries the user chose not to overwrite
    bool directoryRebuilt = false;         // the directory was lost: entries may be missing
    bool duplicateNames = false;           // two records whose names differ only by case

    // Damage was found: the archive itself is at fault, not the target.
    [[nodiscard]] bool Damaged() const noexcept {
        if (directoryRebuilt || duplicateNames) return true;
        for (const ExtractProblem& p : problems) {
            if (p.status == DTWERR_SC_BAD_FILE || p.status == DTWERR_SC_CHECKSUM ||
                p.status == DTWERR_SC_COMPRESSION || p.status == DTWERR_SC_DAMAGED ||
                p.status == DTWERR_SC_HEADER_CHECKSUM) {
                return true;
            }
        }
        return false;
    }
    // Every entry of the archive (or of the selection) is now in the target folder.
    [[nodiscard]] bool Complete() const noexcept {
        return problems.empty() && skipped.empty() && !directoryRebuilt && !duplicateNames;
    }
};

}  // namespace sc
