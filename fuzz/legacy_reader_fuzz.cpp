// Format-1 archives from arbitrary bytes: information query and full extraction with a fixed
// password into a scratch folder. Besides crashes it catches any object that extraction leaves
// outside its target folder, and a status that disagrees with the extraction's report.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "engine/legacy_reader.h"
#include "fuzz/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using sc::fuzz::Scratch;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path scratch = Scratch();
    const fs::path archive = scratch / "input.ivc";
    const fs::path target = scratch / "target";
    std::error_code ignored;
    fs::remove_all(target, ignored);
    fs::create_directory(target);

    FILE* file = std::fopen(archive.c_str(), "wb");
    if (file == nullptr) abort();
    if (size > 0 && std::fwrite(data, 1, size, file) != size) abort();
    std::fclose(file);

    sc::LegacyInfo info{};
    (void)sc::QueryLegacyArchiveInfo(archive.string(), info);
    char message[300];
    sc::ExtractReport report;
    const sc::Status status =
        sc::ExtractLegacyArchive(archive.string(), "Sesame-2004", target.string(), (size & 1) != 0,
                                 message, sizeof message, &report);
    // The status sums up the report: nothing recorded is success, one problem is its status.
    if (status == sc::DTWERR_OK && !report.problems.empty()) abort();
    if (report.problems.size() == 1 && status != report.problems.front().status) abort();
    if (report.problems.size() > 1 && status != sc::DTWERR_SC_DAMAGED &&
        status != sc::DTWERR_SC_INCOMPLETE && status != sc::DTWERR_SC_BAD_FILE) {
        abort();
    }

    for (const auto& entry : fs::directory_iterator(scratch)) {
        if (entry.path() != archive && entry.path() != target) abort();  // escaped the target
    }
    fs::remove_all(target, ignored);
    fs::remove(archive, ignored);
    return 0;
}
