#pragma once
// Positioning helpers for archive files, whose offsets are unsigned 32-bit values while the
// file layer moves by signed 32-bit distances.
#include <cstdint>

#include "engine/block_codec.h"
#include "engine/fio.h"
#include "platform/status.h"

namespace sc {

// Moves to an absolute offset (also above 2 GiB). The file layer's status on failure.
[[nodiscard]] Status SeekTo(fio::File& file, std::uint32_t offset);

// Moves to the end of the file and returns that offset. The file layer's status on failure.
[[nodiscard]] Status SeekEnd(fio::File& file, std::uint32_t& offset);

// The process-wide work buffers, or nullptr when they cannot be allocated.
[[nodiscard]] WorkBuffers* TryEngineWorkBuffers() noexcept;

}  // namespace sc
