#include "engine/format/block_codec.h"

#include <bzlib.h>

#include <algorithm>
#include <cstring>

#include "crypto/hash.h"
#include "engine/archive_keys.h"
#include "platform/errlog.h"

namespace sc {
namespace {

constexpr char kFnExtract[] = "SCiExtractArchive";

// bzip2 with block size 9, verbosity 0, work factor 0, in one BZ_FINISH call. The compressed
// length, or 0 when compression did not complete.
std::size_t Compress(const std::uint8_t* in, std::size_t n, std::uint8_t* out, std::size_t capacity,
                     BzipMemory* memory) {
    bz_stream stream{};
    if (memory != nullptr) memory->Attach(stream);
    if (BZ2_bzCompressInit(&stream, 9, 0, 0) != BZ_OK) return 0;
    stream.next_in = reinterpret_cast<char*>(const_cast<std::uint8_t*>(in));
    stream.avail_in = static_cast<unsigned>(n);
    stream.next_out = reinterpret_cast<char*>(out);
    stream.avail_out = static_cast<unsigned>(capacity);
    const int result = BZ2_bzCompress(&stream, BZ_FINISH);
    const std::size_t length = stream.total_out_lo32;
    (void)BZ2_bzCompressEnd(&stream);
    // Only a finished stream can be decoded again; a stream cut off by a full buffer is dropped.
    return result == BZ_STREAM_END ? length : 0;
}

// Decompresses with small 0 in one call. Accepts BZ_STREAM_END and BZ_OK; the caller checks
// the length.
bool Decompress(const std::uint8_t* in, std::size_t m, std::uint8_t* out, std::size_t capacity,
                std::size_t& length, BzipMemory* memory) {
    bz_stream stream{};
    if (memory != nullptr) memory->Attach(stream);
    if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK) return false;
    stream.next_in = reinterpret_cast<char*>(const_cast<std::uint8_t*>(in));
    stream.avail_in = static_cast<unsigned>(m);
    stream.next_out = reinterpret_cast<char*>(out);
    stream.avail_out = static_cast<unsigned>(capacity);
    const int result = BZ2_bzDecompress(&stream);
    length = stream.total_out_lo32;
    (void)BZ2_bzDecompressEnd(&stream);
    return result == BZ_STREAM_END || result == BZ_OK;
}

void Checksum16(const std::uint8_t* data, std::size_t n, std::array<std::uint8_t, 16>& out) {
    std::uint8_t digest[SHA1_DIGEST_SIZE];
    (void)Sha1Digest(data, n, digest);
    std::memcpy(out.data(), digest, out.size());
}

}  // namespace

WorkBuffers& EngineWorkBuffers() {
    thread_local WorkBuffers buffers;
    return buffers;
}

namespace {

// Everything of a block before the cipher: the plain bytes in the input buffer, checksum,
// compression when it saves a byte, zero padding. The header is complete; the padded bytes to
// encrypt are the first header.paddedLength bytes of the input buffer.
Status PrepareBlock(std::span<const std::uint8_t> plain, bool compress, WorkBuffers& buffers,
                    DataBlockHeader& header, BzipMemory* memory) {
    if (plain.size() > kChunkSize) return DTWERR_BUFFER_SIZE;
    std::uint8_t* in = buffers.input.data();
    std::uint8_t* output = buffers.output.data();
    const std::size_t n = plain.size();
    if (n > 0 && plain.data() != in) std::memmove(in, plain.data(), n);

    header = DataBlockHeader{};
    header.block.type = kBlockData;
    header.block.length = static_cast<std::uint16_t>(kDataBlockHeaderSize);
    header.block.version = kBlockVersion;
    header.plainLength = static_cast<std::uint32_t>(n);
    header.compression = kCompressionStored;
    Checksum16(in, n, header.checksum);

    std::size_t length = n;
    if (compress && n > 0) {
        const std::size_t k = Compress(in, n, output, kOutputBufferSize, memory);
        if (k > 0 && k < n) {
            std::memcpy(in, output, k);
            header.compression = kCompressionBzip2;
            length = k;
        }
    }
    const std::uint32_t m = PadToBlock(static_cast<std::uint32_t>(length));
    std::memset(in + length, 0, m - length);
    header.paddedLength = m;
    header.block.payloadLength = m;
    return DTWERR_OK;
}

// CBC with an all-zero IV from each prepared job's input buffer to its output buffer, as
// CryptZeroIv does for one (an empty payload needs no cipher); false when the cipher fails.
bool EncryptPrepared(std::span<EncodeJob* const> jobs, const CipherKeyObject* encrypt) {
    CipherCbcStream streams[kMaxEncodeBatch];
    std::uint8_t ivs[kMaxEncodeBatch][AES_BLOCK_SIZE] = {};
    int count = 0;
    for (EncodeJob* job : jobs) {
        const std::uint32_t m = job->header.paddedLength;
        if (m == 0) continue;
        streams[count] =
            CipherCbcStream{job->buffers->input.data(), job->buffers->output.data(), m, ivs[count]};
        ++count;
    }
    if (count == 0) return true;
    const std::optional<Algorithm> algorithm =
        encrypt != nullptr ? KeyAlgorithm(*encrypt) : std::nullopt;
    const CipherAdapter* adapter = algorithm ? CipherFind(*algorithm) : nullptr;
    return adapter != nullptr &&
           adapter->CipherEncryptCbcStreams(encrypt, streams, count) == DTWERR_OK;
}

}  // namespace

Status EncodeBlocks(std::span<EncodeJob> jobs, const CipherKeyObject* encrypt, BzipMemory* memory) {
    Status first = DTWERR_OK;
    for (std::size_t start = 0; start < jobs.size(); start += kMaxEncodeBatch) {
        const std::size_t end = std::min(jobs.size(), start + kMaxEncodeBatch);
        EncodeJob* prepared[kMaxEncodeBatch];
        std::size_t count = 0;
        for (std::size_t i = start; i < end; ++i) {
            EncodeJob& job = jobs[i];
            job.payload = {};
            job.status = PrepareBlock(job.plain, job.compress, *job.buffers, job.header, memory);
            if (job.status == DTWERR_OK) prepared[count++] = &job;
        }
        const bool encrypted =
            EncryptPrepared(std::span<EncodeJob* const>(prepared, count), encrypt);
        for (std::size_t i = 0; i < count; ++i) {
            EncodeJob& job = *prepared[i];
            if (!encrypted && job.header.paddedLength > 0) {
                job.status = DTWERR_SC_CRYPT;
                continue;
            }
            job.payload =
                std::span<const std::uint8_t>(job.buffers->output.data(), job.header.paddedLength);
        }
        for (std::size_t i = start; i < end && first == DTWERR_OK; ++i) first = jobs[i].status;
    }
    return first;
}

Status EncodeBlock(std::span<const std::uint8_t> plain, bool compress,
                   const CipherKeyObject* encrypt, WorkBuffers& buffers, DataBlockHeader& out,
                   std::span<const std::uint8_t>& payloadOut, BzipMemory* memory) {
    EncodeJob job{plain, compress, &buffers};
    const Status status = EncodeBlocks(std::span<EncodeJob>(&job, 1), encrypt, memory);
    if (status != DTWERR_OK) return status;
    out = job.header;
    payloadOut = job.payload;
    return DTWERR_OK;
}

Status DecodeBlockUnreported(const DataBlockHeader& header, std::span<const std::uint8_t> payload,
                             const CipherKeyObject* decrypt, WorkBuffers& buffers,
                             std::span<const std::uint8_t>& plainOut, DecodeFailure& failure,
                             BzipMemory* memory) {
    failure = DecodeFailure{};
    const std::uint32_t m = header.paddedLength;
    const std::uint32_t n = header.plainLength;
    auto fail = [&](DecodeFailure::Kind kind, Status status) {
        failure.kind = kind;
        failure.status = status;
        failure.plainLength = n;
        failure.paddedLength = m;
        failure.compression = header.compression;
        return status;
    };
    // Everything below indexes the two fixed buffers with m and n: hostile values stop here.
    if (m > kChunkSize || m % 16 != 0 || m != payload.size() || header.block.payloadLength != m ||
        n > kChunkSize || (header.compression == kCompressionStored && m < n)) {
        failure.count = payload.size();
        return fail(DecodeFailure::Kind::kBadHeader, DTWERR_SC_BAD_FILE);
    }
    std::uint8_t* in = buffers.input.data();
    std::uint8_t* output = buffers.output.data();
    if (CryptZeroIv(decrypt, payload, std::span<std::uint8_t>(output, m)) != DTWERR_OK) {
        return fail(DecodeFailure::Kind::kCipher, DTWERR_SC_CRYPT);
    }
    if (header.compression == kCompressionBzip2) {
        std::memcpy(in, output, m);
        std::size_t length = 0;
        if (!Decompress(in, m, output, kOutputBufferSize, length, memory) || length != n) {
            failure.count = length;
            return fail(DecodeFailure::Kind::kDecompression, DTWERR_SC_COMPRESSION);
        }
    } else if (header.compression != kCompressionStored) {
        return fail(DecodeFailure::Kind::kMethod, DTWERR_SC_COMPRESSION);
    }
    std::array<std::uint8_t, 16> checksum;
    Checksum16(output, n, checksum);
    if (checksum != header.checksum)
        return fail(DecodeFailure::Kind::kChecksum, DTWERR_SC_CHECKSUM);
    plainOut = std::span<const std::uint8_t>(output, n);
    return DTWERR_OK;
}

void ReportDecodeFailure(const DecodeFailure& failure) {
    using Kind = DecodeFailure::Kind;
    switch (failure.kind) {
        case Kind::kBadHeader:
            ErrLogWrite(1, kModuleArchive, kFnExtract, 165, failure.status,
                        "Bad data block: plain %u, padded %u, payload %zu", failure.plainLength,
                        failure.paddedLength, failure.count);
            break;
        case Kind::kCipher:
            ErrLogWrite(1, kModuleArchive, kFnExtract, 169, failure.status,
                        "Crypt operation failed");
            break;
        case Kind::kDecompression:
            ErrLogWrite(1, kModuleArchive, kFnExtract, 185, failure.status,
                        "Decompression failed: %zu of %u bytes", failure.count,
                        failure.plainLength);
            break;
        case Kind::kMethod:
            ErrLogWrite(1, kModuleArchive, kFnExtract, 185, failure.status,
                        "Unknown compression method %u", failure.compression);
            break;
        case Kind::kChecksum:
            ErrLogWrite(1, kModuleArchive, kFnExtract, 198, failure.status, "Checksum error");
            break;
        case Kind::kNone:
            break;
    }
}

Status DecodeBlock(const DataBlockHeader& header, std::span<const std::uint8_t> payload,
                   const CipherKeyObject* decrypt, WorkBuffers& buffers,
                   std::span<const std::uint8_t>& plainOut, BzipMemory* memory) {
    DecodeFailure failure;
    const Status status =
        DecodeBlockUnreported(header, payload, decrypt, buffers, plainOut, failure, memory);
    ReportDecodeFailure(failure);
    return status;
}

}  // namespace sc
