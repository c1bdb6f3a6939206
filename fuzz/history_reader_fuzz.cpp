// Reads arbitrary bytes as a password history file. The password is the one of the seed files,
// so mutations of a seed get past the password check and reach the entry reader.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/scratch_folder.h"
#include "history/history_file.h"

namespace {

constexpr char kPassword[] = "Verlauf-Schl\xFCssel";  // Windows-1252

const std::string& InputPath() {
    static const std::string path = (sc::fuzz::Scratch() / "input.log").string();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = InputPath();
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) abort();
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) abort();
        done += static_cast<std::size_t>(n);
    }
    close(fd);

    std::vector<sc::history::HistoryEntry> list;
    (void)sc::history::Read(path.c_str(), kPassword, list);
    return 0;
}
