#include "engine/format/archive_io.h"

#include <limits>
#include <new>

namespace sc {

Status SeekTo(fio::File& file, std::uint32_t offset) {
    constexpr std::uint32_t kMaxStep = std::numeric_limits<std::int32_t>::max();
    if (offset <= kMaxStep) {
        return file.Seek(static_cast<std::int32_t>(offset), fio::FIO_SEEK_BEGIN, nullptr);
    }
    if (Status s = file.Seek(static_cast<std::int32_t>(kMaxStep), fio::FIO_SEEK_BEGIN, nullptr);
        s != DTWERR_OK) {
        return s;
    }
    return file.Seek(static_cast<std::int32_t>(offset - kMaxStep), fio::FIO_SEEK_CURRENT, nullptr);
}

Status SeekEnd(fio::File& file, std::uint32_t& offset) {
    return file.Seek(0, fio::FIO_SEEK_END, &offset);
}

Status WriteAll(fio::File& file, std::span<const std::uint8_t> data) {
    std::uint32_t written = 0;
    Status s = file.Write(data, &written);
    if (s == DTWERR_OK && written != data.size()) s = DTWERR_FIO_DISK_FULL;
    return s;
}

WorkBuffers* TryEngineWorkBuffers() noexcept {
    try {
        return &EngineWorkBuffers();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace sc
