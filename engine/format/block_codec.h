#pragma once
// One chunk of an entry <-> one data block. Encode: SHA-1 of the plain bytes, bzip2 when asked
// for and strictly smaller, zero padding to a multiple of 16, AES-CBC under the content key with
// an all-zero IV. Decode reverses it and verifies the checksum. Blocks stand alone: no state
// carries from one block to the next.
//
// Both functions work only in the WorkBuffers (and BzipMemory) they are given and touch no
// global state, so several threads may run them at once, each with its own buffers and memory;
// key objects are only read and may be shared.
#include <cstdint>
#include <span>

#include "crypto/cipher.h"
#include "engine/archive_format.h"
#include "engine/format/bzip_memory.h"
#include "platform/secure_memory.h"
#include "platform/status.h"

namespace sc {

// Input buffer (524288 bytes) and output buffer (540672 bytes), zero-filled when made and wiped
// when released.
struct WorkBuffers {
    SecureBuffer input{kChunkSize};
    SecureBuffer output{kOutputBufferSize};
};

// The calling thread's pair, allocated at its first use and kept for the life of the thread:
// operations on different threads (the automation service's objects) must not share them.
WorkBuffers& EngineWorkBuffers();

// Encodes plain (at most 524288 bytes; it may lie in buffers.input) with the content encryption
// object. On success `out` is the complete 76-byte header and payloadOut the m encrypted bytes,
// which lie in buffers.output and stay valid until the buffers are used again.
// 0; DTWERR_BUFFER_SIZE for more than 524288 bytes; 4510 when the cipher fails (not reported:
// the caller reports it with its own line). bzip2 takes its memory from `memory` when given,
// else from the library's default allocator; the output is the same.
[[nodiscard]] Status EncodeBlock(std::span<const std::uint8_t> plain, bool compress,
                                 const CipherKeyObject* encrypt, WorkBuffers& buffers,
                                 DataBlockHeader& out, std::span<const std::uint8_t>& payloadOut,
                                 BzipMemory* memory = nullptr);

// Chunks whose CBC streams EncodeBlocks encrypts in one cipher call; a longer batch is taken in
// groups of this many.
inline constexpr std::size_t kMaxEncodeBatch = AES_CBC_LANES;

// One chunk of a batch for EncodeBlocks: the inputs as for EncodeBlock, then the results.
struct EncodeJob {
    EncodeJob() = default;
    EncodeJob(std::span<const std::uint8_t> plainBytes, bool compressIt, WorkBuffers* work)
        : plain(plainBytes), compress(compressIt), buffers(work) {}

    std::span<const std::uint8_t> plain;
    bool compress = false;
    WorkBuffers* buffers = nullptr;
    Status status = DTWERR_OK;
    DataBlockHeader header;
    std::span<const std::uint8_t> payload;
};

// EncodeBlock for every job (each with its own buffers), all under one content encryption
// object: each job's header and payload are byte for byte what EncodeBlock makes of it, but the
// CBC streams of the whole batch are encrypted side by side. Each job has its own status, with
// EncodeBlock's results; the function returns the first failure, or 0. `memory` serves every
// job's bzip2 in turn.
Status EncodeBlocks(std::span<EncodeJob> jobs, const CipherKeyObject* encrypt,
                    BzipMemory* memory = nullptr);

// Decodes a block whose payload (it may lie in buffers.input) has header.paddedLength bytes.
// On success plainOut is the n plain bytes in buffers.output; nothing is written anywhere else.
// Failures, each reported once (function "SCiExtractArchive"):
//   4528  header inconsistent with the payload: m above 524288 or not a multiple of 16, m not
//         equal to the payload's size or the block's payload length, n above 524288, or a
//         stored block (flag 0) with m < n;
//   4510  the cipher fails ("Crypt operation failed", line 169);
//   4527  compression flag other than 0 and 1, a bzip2 failure, or a stream that does not
//         decompress to exactly n bytes;
//   4511  the checksum does not match ("Checksum error", line 198).
[[nodiscard]] Status DecodeBlock(const DataBlockHeader& header,
                                 std::span<const std::uint8_t> payload,
                                 const CipherKeyObject* decrypt, WorkBuffers& buffers,
                                 std::span<const std::uint8_t>& plainOut,
                                 BzipMemory* memory = nullptr);

// What a failed decode would have reported, so that a worker can decode and the thread that
// owns the error log can report the failure later, in the order of the blocks.
struct DecodeFailure {
    enum class Kind { kNone, kBadHeader, kCipher, kDecompression, kMethod, kChecksum };
    Kind kind = Kind::kNone;
    Status status = DTWERR_OK;
    std::uint32_t plainLength = 0;
    std::uint32_t paddedLength = 0;
    std::size_t count = 0;  // payload bytes (bad header) or bytes decompressed
    std::uint32_t compression = 0;
};

// DecodeBlock without its report: the same result, with the report left in `failure`.
[[nodiscard]] Status DecodeBlockUnreported(const DataBlockHeader& header,
                                           std::span<const std::uint8_t> payload,
                                           const CipherKeyObject* decrypt, WorkBuffers& buffers,
                                           std::span<const std::uint8_t>& plainOut,
                                           DecodeFailure& failure, BzipMemory* memory = nullptr);

// Writes the report DecodeBlock would have written; nothing for an empty failure.
void ReportDecodeFailure(const DecodeFailure& failure);

}  // namespace sc
