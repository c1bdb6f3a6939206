#pragma once
// Extracting entries of an archive into a target folder.
//
// Entry names become relative paths below the target folder (entry_name.h); an unsafe name
// (absolute, drive prefix, "." / ".." or empty components) and a name whose way passes through a
// symbolic link are refused with DTWERR_SC_BAD_FILE before anything is written for the entry.
// Targets are written to a temporary file and renamed into place (extract_target.h), so a
// failed entry leaves no partial file; entries finished before a failure stay.
#include <string>

#include "engine/archive_entry.h"
#include "engine/archive_format.h"
#include "engine/archive_keys.h"
#include "engine/callbacks.h"
#include "engine/extract_target.h"
#include "engine/fio.h"
#include "platform/status.h"

namespace sc {

// Extracts the entries that `selection` marks ENTRY_SELECTED (all entries when it is null) into
// `targetFolder`, which is made when missing. `overwriteAll` (in/out): when nonzero existing
// targets are replaced without asking; the answer "yes to all" sets it. Without a question
// callback existing targets are replaced. Format-1 archives go to the format-1 reader.
// 0 or the status of the first failing entry (DTWERR_SC_CANCELLED when cancelled).
[[nodiscard]] Status SCExtractArchive(const std::string& archivePath, const char* password,
                                      ContentKeySlots& keys, const std::string& targetFolder,
                                      int& overwriteAll, const ArchiveEntryMap* selection,
                                      QuestionCallback question, ProgressCallback progress,
                                      void* context);

// Extracts one entry of an open archive. The answer "no" skips it (result 0, progress.done
// advanced by the entry size). A block cut short by the end of the file, or an entry whose
// extracted length differs from record.size, gives DTWERR_SC_BAD_FILE.
// The question callback is called with progress.context.
[[nodiscard]] Status SCiExtractArchive(fio::File& archive, ProgressCounter& progress,
                                       const CipherKeyObject* decrypt, const ExtractFolder& target,
                                       const DirectoryRecord& record, int& overwriteAll,
                                       QuestionCallback question);

}  // namespace sc
