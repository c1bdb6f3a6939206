#pragma once
// Positioning and writing helpers for archive files, whose offsets are unsigned 32-bit values
// while the file layer moves by signed 32-bit distances.
#include <cstdint>
#include <span>

#include "engine/fio.h"
#include "engine/format/block_codec.h"
#include "platform/status.h"

namespace sc {

// Moves to an absolute offset (also above 2 GiB). The file layer's status on failure.
[[nodiscard]] Status SeekTo(fio::File& file, std::uint32_t offset);

// Moves to the end of the file and returns that offset. The file layer's status on failure.
[[nodiscard]] Status SeekEnd(fio::File& file, std::uint32_t& offset);

// Writes all of `data`: 0, the write's status, or DTWERR_FIO_DISK_FULL for a short write.
[[nodiscard]] Status WriteAll(fio::File& file, std::span<const std::uint8_t> data);

// The process-wide work buffers, or nullptr when they cannot be allocated.
[[nodiscard]] WorkBuffers* TryEngineWorkBuffers() noexcept;

}  // namespace sc
