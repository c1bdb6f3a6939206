#include "engine/format/block_codec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "archive_test_support.h"
#include "crypto/cpu_features.h"
#include "crypto/hash.h"
#include "engine/archive_keys.h"

namespace sc {
namespace {

using test::Bytes;

class BlockCodecTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::array<std::uint8_t, kDataKeySize> dataKey;
        for (std::size_t i = 0; i < dataKey.size(); ++i) dataKey[i] = static_cast<std::uint8_t>(i);
        ASSERT_EQ(MakeContentKeys(Algorithm::kAes256, dataKey, keys_.slots), DTWERR_OK);
    }

    // Encodes and copies header and payload out of the work buffers.
    void Encode(const Bytes& plain, bool compress, DataBlockHeader& header, Bytes& payload) {
        std::span<const std::uint8_t> out;
        ASSERT_EQ(EncodeBlock(plain, compress, keys_.slots.encrypt, buffers_, header, out),
                  DTWERR_OK);
        payload.assign(out.begin(), out.end());
    }

    Status Decode(const DataBlockHeader& header, const Bytes& payload, Bytes& plain) {
        std::span<const std::uint8_t> out;
        const Status status = DecodeBlock(header, payload, keys_.slots.decrypt, buffers_, out);
        plain.assign(out.begin(), out.end());
        return status;
    }

    ScopedKeySlots keys_;
    WorkBuffers buffers_;
};

TEST_F(BlockCodecTest, BoundarySizesRoundTrip) {
    struct Case {
        std::size_t size;
        bool zeros;
        bool compress;
        std::uint32_t expectedFlag;
    };
    const Case cases[] = {
        {0, true, true, 0},       {0, false, false, 0},      {1, true, true, 0},
        {1, false, false, 0},     {524287, true, true, 1},   {524287, true, false, 0},
        {524287, false, true, 0}, {524288, true, true, 1},   {524288, true, false, 0},
        {524288, false, true, 0}, {524288, false, false, 0}, {1000, true, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "size " << c.size << (c.zeros ? " zeros" : " random")
                                          << (c.compress ? " compressed" : " stored"));
        const Bytes plain = c.zeros ? Bytes(c.size, 0) : test::RandomBytes(c.size, 7);
        DataBlockHeader header;
        Bytes payload;
        Encode(plain, c.compress, header, payload);

        EXPECT_EQ(header.block.type, kBlockData);
        EXPECT_EQ(header.block.length, 76);
        EXPECT_EQ(header.block.version, 200);
        EXPECT_EQ(header.compression, c.expectedFlag);
        EXPECT_EQ(header.plainLength, c.size);
        EXPECT_EQ(header.paddedLength, payload.size());
        EXPECT_EQ(header.block.payloadLength, payload.size());
        EXPECT_EQ(payload.size() % 16, 0u);
        if (c.expectedFlag == 0) {
            EXPECT_EQ(payload.size(), PadToBlock(static_cast<std::uint32_t>(c.size)));
        } else {
            EXPECT_LT(payload.size(), std::max<std::size_t>(64, c.size / 1000))
                << "zeros compress to a short stream";
        }
        std::uint8_t digest[SHA1_DIGEST_SIZE];
        (void)Sha1Digest(plain.data(), plain.size(), digest);
        EXPECT_EQ(std::memcmp(header.checksum.data(), digest, 16), 0);

        Bytes back;
        ASSERT_EQ(Decode(header, payload, back), DTWERR_OK);
        EXPECT_EQ(back, plain);
    }
}

TEST_F(BlockCodecTest, ChunkAlreadyInTheInputBufferEncodesTheSame) {
    const Bytes plain = test::TextBytes("The same chunk, twice. The same chunk, twice. The same.");
    DataBlockHeader expected;
    Bytes expectedPayload;
    Encode(plain, true, expected, expectedPayload);

    std::memcpy(buffers_.input.data(), plain.data(), plain.size());
    DataBlockHeader header;
    std::span<const std::uint8_t> payload;
    ASSERT_EQ(EncodeBlock(std::span(buffers_.input.data(), plain.size()), true, keys_.slots.encrypt,
                          buffers_, header, payload),
              DTWERR_OK);
    EXPECT_EQ(Bytes(payload.begin(), payload.end()), expectedPayload);
    EXPECT_EQ(header.checksum, expected.checksum);
}

TEST_F(BlockCodecTest, DamagedBlocksAreRefused) {
    const Bytes random = test::RandomBytes(5000, 11);
    const Bytes text(20000, 'x');
    DataBlockHeader stored, compressed;
    Bytes storedPayload, compressedPayload;
    Encode(random, true, stored, storedPayload);
    Encode(text, true, compressed, compressedPayload);
    ASSERT_EQ(stored.compression, 0u);
    ASSERT_EQ(compressed.compression, 1u);

    struct Case {
        const char* what;
        bool useCompressed;
        void (*change)(DataBlockHeader&, Bytes&);
        Status expected;
    };
    const Case cases[] = {
        {"flipped payload byte", false, [](DataBlockHeader&, Bytes& p) { p[100] ^= 1; },
         DTWERR_SC_CHECKSUM},
        {"flipped checksum byte", false, [](DataBlockHeader& h, Bytes&) { h.checksum[15] ^= 1; },
         DTWERR_SC_CHECKSUM},
        {"compression flag 2", false, [](DataBlockHeader& h, Bytes&) { h.compression = 2; },
         DTWERR_SC_COMPRESSION},
        {"stored flag on a bzip2 payload", true,
         [](DataBlockHeader& h, Bytes&) { h.compression = 0; }, DTWERR_SC_BAD_FILE},
        {"bzip2 flag on plain bytes", false, [](DataBlockHeader& h, Bytes&) { h.compression = 1; },
         DTWERR_SC_COMPRESSION},
        {"stream decompresses to more than n", true,
         [](DataBlockHeader& h, Bytes&) { h.plainLength -= 1; }, DTWERR_SC_COMPRESSION},
        {"stream decompresses to less than n", true,
         [](DataBlockHeader& h, Bytes&) { h.plainLength += 1; }, DTWERR_SC_COMPRESSION},
        {"stored block with m < n", false,
         [](DataBlockHeader& h, Bytes&) { h.plainLength = h.paddedLength + 1; },
         DTWERR_SC_BAD_FILE},
        {"m not a multiple of 16", false,
         [](DataBlockHeader& h, Bytes& p) {
             p.pop_back();
             h.paddedLength = h.block.payloadLength = static_cast<std::uint32_t>(p.size());
         },
         DTWERR_SC_BAD_FILE},
        {"m above 524288", false,
         [](DataBlockHeader& h, Bytes& p) {
             p.resize(kChunkSize + 16);
             h.paddedLength = h.block.payloadLength = static_cast<std::uint32_t>(p.size());
         },
         DTWERR_SC_BAD_FILE},
        {"n above 524288", true, [](DataBlockHeader& h, Bytes&) { h.plainLength = kChunkSize + 1; },
         DTWERR_SC_BAD_FILE},
        {"payload shorter than m", false,
         [](DataBlockHeader&, Bytes& p) { p.resize(p.size() - 16); }, DTWERR_SC_BAD_FILE},
        {"payload length field differs from m", false,
         [](DataBlockHeader& h, Bytes&) { h.block.payloadLength += 16; }, DTWERR_SC_BAD_FILE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DataBlockHeader header = c.useCompressed ? compressed : stored;
        Bytes payload = c.useCompressed ? compressedPayload : storedPayload;
        c.change(header, payload);
        Bytes plain;
        EXPECT_EQ(Decode(header, payload, plain), c.expected);
        EXPECT_TRUE(plain.empty());
    }
}

TEST_F(BlockCodecTest, WrongKeyFailsTheChecksum) {
    const Bytes plain = test::RandomBytes(300, 3);
    DataBlockHeader header;
    Bytes payload;
    Encode(plain, false, header, payload);
    std::array<std::uint8_t, kDataKeySize> otherKey{};
    ScopedKeySlots other;
    ASSERT_EQ(MakeContentKeys(Algorithm::kAes256, otherKey, other.slots), DTWERR_OK);
    std::span<const std::uint8_t> out;
    EXPECT_EQ(DecodeBlock(header, payload, other.slots.decrypt, buffers_, out), DTWERR_SC_CHECKSUM);
}

TEST_F(BlockCodecTest, MissingKeyIsACryptFailure) {
    DataBlockHeader header;
    std::span<const std::uint8_t> out;
    const Bytes plain(32, 1);
    EXPECT_EQ(EncodeBlock(plain, false, nullptr, buffers_, header, out), DTWERR_SC_CRYPT);
    const Bytes tooLong(kChunkSize + 1, 0);
    EXPECT_EQ(EncodeBlock(tooLong, false, keys_.slots.encrypt, buffers_, header, out),
              DTWERR_BUFFER_SIZE);
}

// Each thread has its own buffers and key objects; nothing else is shared.
TEST(BlockCodecThreads, SeparateBuffersWorkSideBySide) {
    auto worker = [](unsigned seed, bool& ok) {
        std::array<std::uint8_t, kDataKeySize> dataKey;
        dataKey.fill(static_cast<std::uint8_t>(seed));
        ScopedKeySlots keys;
        auto buffers = std::make_unique<WorkBuffers>();
        ok = MakeContentKeys(Algorithm::kAes128, dataKey, keys.slots) == DTWERR_OK;
        for (unsigned i = 0; ok && i < 8; ++i) {
            Bytes plain = test::RandomBytes(60000 + i * 1000, seed * 100 + i);
            std::fill(plain.begin(), plain.begin() + 30000, 0);  // half compressible
            DataBlockHeader header;
            std::span<const std::uint8_t> payload;
            ok = EncodeBlock(plain, true, keys.slots.encrypt, *buffers, header, payload) == 0;
            const Bytes copy(payload.begin(), payload.end());
            std::span<const std::uint8_t> back;
            ok = ok && DecodeBlock(header, copy, keys.slots.decrypt, *buffers, back) == 0 &&
                 Bytes(back.begin(), back.end()) == plain;
        }
    };
    bool ok1 = false, ok2 = false;
    std::thread t1(worker, 1u, std::ref(ok1));
    std::thread t2(worker, 2u, std::ref(ok2));
    t1.join();
    t2.join();
    EXPECT_TRUE(ok1);
    EXPECT_TRUE(ok2);
}

// Memory kept from earlier streams (holding their data) must not change a single output byte.
TEST_F(BlockCodecTest, ReusedBzipMemoryGivesTheBytesOfFreshMemory) {
    BzipMemory memory;
    std::size_t held = 0;
    const std::size_t sizes[] = {524288, 100, 300000, 0, 20000, 524288, 9000};
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        SCOPED_TRACE(sizes[i]);
        Bytes plain = test::RandomBytes(sizes[i], static_cast<unsigned>(i));
        for (std::size_t j = 0; j < plain.size() / 2; ++j)
            plain[j] = static_cast<std::uint8_t>(j % 7);
        DataBlockHeader fresh;
        Bytes freshPayload;
        Encode(plain, true, fresh, freshPayload);

        WorkBuffers buffers;
        DataBlockHeader reused;
        std::span<const std::uint8_t> payload;
        ASSERT_EQ(EncodeBlock(plain, true, keys_.slots.encrypt, buffers, reused, payload, &memory),
                  DTWERR_OK);
        EXPECT_EQ(Bytes(payload.begin(), payload.end()), freshPayload);
        EXPECT_EQ(reused.compression, fresh.compression);
        EXPECT_EQ(reused.checksum, fresh.checksum);

        std::span<const std::uint8_t> back;
        ASSERT_EQ(DecodeBlock(fresh, freshPayload, keys_.slots.decrypt, buffers, back, &memory),
                  DTWERR_OK);
        EXPECT_TRUE(std::equal(back.begin(), back.end(), plain.begin(), plain.end()));
        // The arrays of the first streams are handed out again, not added to.
        if (i == 0) held = memory.held();
        EXPECT_EQ(memory.held(), held);
    }
    EXPECT_GT(held, 7u << 20);  // the compressor's and the decompressor's arrays
}

Bytes PackedHeader(const DataBlockHeader& header) {
    Bytes packed(kDataBlockHeaderSize);
    PackDataBlockHeader(
        header, std::span<std::uint8_t, kDataBlockHeaderSize>(packed.data(), packed.size()));
    return packed;
}

// A batch gives each chunk the header and payload EncodeBlock gives it alone: boundary sizes,
// compressible and random, compressed or stored, mixed in one batch longer than one cipher call
// takes, with the first chunk already in its input buffer; on both cipher paths.
TEST_F(BlockCodecTest, BatchEncodesEachChunkAsEncodeBlockDoes) {
    struct Case {
        std::size_t size;
        bool compressible;
        bool compress;
    };
    std::vector<Case> cases;
    for (std::size_t size : {0, 1, 15, 16, 524287, 524288}) {
        cases.push_back({size, true, true});
        cases.push_back({size, false, true});
    }
    cases.push_back({524288, true, false});
    cases.push_back({4000, true, false});
    ASSERT_GT(cases.size(), kMaxEncodeBatch);

    std::vector<Bytes> plains;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        Bytes plain = test::RandomBytes(cases[i].size, static_cast<unsigned>(100 + i));
        if (cases[i].compressible) {
            for (std::size_t j = 0; j < plain.size(); ++j)
                plain[j] = static_cast<std::uint8_t>(j % 13);
        }
        plains.push_back(plain);
    }
    for (bool portable : {false, true}) {
        SCOPED_TRACE(portable ? "portable cipher" : "cipher the CPU offers");
        crypto_detail::ForcePortable(portable);
        std::vector<Bytes> headers, payloads;
        for (std::size_t i = 0; i < cases.size(); ++i) {
            DataBlockHeader header;
            Bytes payload;
            Encode(plains[i], cases[i].compress, header, payload);
            headers.push_back(PackedHeader(header));
            payloads.push_back(payload);
        }
        std::vector<std::unique_ptr<WorkBuffers>> buffers;
        std::vector<EncodeJob> jobs;
        for (std::size_t i = 0; i < cases.size(); ++i) {
            buffers.push_back(std::make_unique<WorkBuffers>());
            std::span<const std::uint8_t> plain = plains[i];
            // One chunk already lies in its input buffer, as the pipeline hands them over.
            if (i + 1 == cases.size()) {
                std::memcpy(buffers[i]->input.data(), plains[i].data(), plains[i].size());
                plain = std::span<const std::uint8_t>(buffers[i]->input.data(), plains[i].size());
            }
            jobs.push_back(EncodeJob{plain, cases[i].compress, buffers[i].get()});
            jobs.back().status = DTWERR_SC_BAD_FILE;  // must be overwritten
        }
        BzipMemory memory;
        ASSERT_EQ(EncodeBlocks(jobs, keys_.slots.encrypt, &memory), DTWERR_OK);
        for (std::size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(::testing::Message()
                         << "size " << cases[i].size
                         << (cases[i].compressible ? " compressible" : " random")
                         << (cases[i].compress ? " compressed" : " stored"));
            EXPECT_EQ(jobs[i].status, DTWERR_OK);
            EXPECT_EQ(PackedHeader(jobs[i].header), headers[i]);
            EXPECT_EQ(Bytes(jobs[i].payload.begin(), jobs[i].payload.end()), payloads[i]);
            EXPECT_EQ(jobs[i].payload.data(), buffers[i]->output.data());
        }
        // The batch really held both kinds of block.
        EXPECT_EQ(jobs[0].header.compression, kCompressionStored);  // 0 bytes
        EXPECT_EQ(jobs[8].header.compression, kCompressionBzip2);   // 524287 compressible
        EXPECT_EQ(jobs[9].header.compression, kCompressionStored);  // 524287 random
    }
    crypto_detail::ResetForcePortable();
}

// A chunk that fails fails alone, with EncodeBlock's result; the batch returns the first.
TEST_F(BlockCodecTest, BatchFailuresStayWithTheirChunks) {
    const Bytes tooLong(kChunkSize + 1, 0);
    const Bytes plain = test::RandomBytes(1000, 5);
    const Bytes empty;
    DataBlockHeader header;
    Bytes payload;
    Encode(plain, false, header, payload);

    WorkBuffers a, b, c;
    EncodeJob jobs[] = {{plain, false, &a}, {tooLong, false, &b}, {plain, true, &c}};
    EXPECT_EQ(EncodeBlocks(jobs, keys_.slots.encrypt), DTWERR_BUFFER_SIZE);
    EXPECT_EQ(jobs[0].status, DTWERR_OK);
    EXPECT_EQ(Bytes(jobs[0].payload.begin(), jobs[0].payload.end()), payload);
    EXPECT_EQ(jobs[1].status, DTWERR_BUFFER_SIZE);
    EXPECT_TRUE(jobs[1].payload.empty());
    EXPECT_EQ(jobs[2].status, DTWERR_OK);

    // Without a key only the empty chunk, which needs no cipher, succeeds, as with EncodeBlock.
    EncodeJob keyless[] = {{plain, false, &a}, {empty, false, &b}};
    EXPECT_EQ(EncodeBlocks(keyless, nullptr), DTWERR_SC_CRYPT);
    EXPECT_EQ(keyless[0].status, DTWERR_SC_CRYPT);
    EXPECT_TRUE(keyless[0].payload.empty());
    EXPECT_EQ(keyless[1].status, DTWERR_OK);
    std::span<const std::uint8_t> out;
    EXPECT_EQ(EncodeBlock(empty, false, nullptr, a, header, out), DTWERR_OK);
}

TEST(BlockCodecBuffers, ProcessWidePairHasTheFixedSizes) {
    WorkBuffers& a = EngineWorkBuffers();
    EXPECT_EQ(&a, &EngineWorkBuffers());
    EXPECT_EQ(a.input.size(), 524288u);
    EXPECT_EQ(a.output.size(), 540672u);
}

}  // namespace
}  // namespace sc
