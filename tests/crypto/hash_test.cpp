#include "crypto/hash.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/common/hex.h"

namespace sc {
namespace {

using test::Bytes;
using test::ToHex;

constexpr const char* kTwoBlock448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
constexpr const char* kTwoBlock896 =
    "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopq"
    "rs"
    "mnopqrstnopqrstu";

// One-shot digest of `algorithm` ("sha1", "md5", or the SHA-2 size in bytes as text).
std::string Digest(const std::string& algorithm, std::span<const std::uint8_t> data) {
    std::uint8_t out[64] = {};
    if (algorithm == "sha1") {
        EXPECT_EQ(Sha1Digest(data.data(), data.size(), out), 0);
        return ToHex({out, SHA1_DIGEST_SIZE});
    }
    if (algorithm == "md5") {
        EXPECT_EQ(Md5Digest(data.data(), data.size(), out), 0);
        return ToHex({out, MD5_DIGEST_SIZE});
    }
    Sha2Context context;
    EXPECT_EQ(Sha2Begin(std::stoi(algorithm), &context), 0);
    Sha2Update(data.data(), data.size(), &context);
    Sha2End(out, &context);
    return ToHex({out, context.digestSize});
}

struct Vector {
    const char* algorithm;
    std::string message;
    const char* digest;
};

TEST(HashTest, StandardVectors) {
    const Vector vectors[] = {
        {"sha1", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"sha1", kTwoBlock448, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {"sha1", std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
        // RFC 1321 test suite
        {"md5", "", "d41d8cd98f00b204e9800998ecf8427e"},
        {"md5", "a", "0cc175b9c0f1b6a831c399e269772661"},
        {"md5", "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"md5", "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"md5", "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"md5", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"md5",
         "1234567890123456789012345678901234567890123456789012345678901234567890123456789"
         "0",
         "57edf4a22be3c955ac49da2e2107b67a"},
        {"32", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"256", kTwoBlock448, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"48", "abc",
         "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca1"
         "34c825a7"},
        {"384", kTwoBlock896,
         "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa"
         "91746039"},
        {"64", "abc",
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a"
         "3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
        {"512", kTwoBlock896,
         "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec"
         "4b5433ac7d329eeb6dd26545e96e55b874be909"},
    };
    for (const Vector& v : vectors) {
        SCOPED_TRACE(std::string(v.algorithm) + " of " + v.message.substr(0, 20));
        EXPECT_EQ(Digest(v.algorithm, Bytes(v.message)), v.digest);
    }
}

// Feeding a message in pieces gives the one-shot digest, whatever the split points (around the
// block size and the padding boundary).
TEST(HashTest, IncrementalMatchesOneShot) {
    std::vector<std::uint8_t> message(300);
    for (std::size_t i = 0; i < message.size(); ++i) message[i] = static_cast<std::uint8_t>(i * 31);
    const std::size_t lengths[] = {0, 1, 55, 56, 63, 64, 65, 111, 112, 127, 128, 129, 300};
    const std::size_t splits[] = {0, 1, 17, 63, 64, 100, 128, 200};
    for (std::size_t length : lengths) {
        const std::span<const std::uint8_t> data(message.data(), length);
        const std::string sha1 = Digest("sha1", data);
        const std::string md5 = Digest("md5", data);
        for (std::size_t split : splits) {
            if (split > length) continue;
            SCOPED_TRACE(testing::Message() << "length " << length << " split " << split);
            std::uint8_t out[64];
            Sha1Context s1;
            s1.Update(data.first(split));
            s1.Update(data.subspan(split));
            s1.Final(out);
            EXPECT_EQ(ToHex({out, 20}), sha1);
            // The context starts over after Final.
            s1.Update(data);
            s1.Final(out);
            EXPECT_EQ(ToHex({out, 20}), sha1);

            Md5Context m;
            m.Update(data.first(split));
            m.Update(data.subspan(split));
            m.Final(out);
            EXPECT_EQ(ToHex({out, 16}), md5);

            for (int size : {32, 48, 64}) {
                Sha2Context c;
                ASSERT_EQ(Sha2Begin(size, &c), 0);
                Sha2Update(data.data(), split, &c);
                Sha2Update(data.data() + split, length - split, &c);
                Sha2End(out, &c);
                EXPECT_EQ(ToHex({out, static_cast<std::size_t>(size)}),
                          Digest(std::to_string(size), data));
            }
        }
    }
}

TEST(HashTest, Sha2BeginRejectsOtherSizesAndLeavesContext) {
    Sha2Context context;
    ASSERT_EQ(Sha2Begin(512, &context), 0);
    Sha2Update("abc", 3, &context);
    const Sha2Context before = context;
    for (int size : {0, 20, 28, 160, 224, 1024, -64}) {
        EXPECT_EQ(Sha2Begin(size, &context), -1) << size;
    }
    EXPECT_EQ(context.digestSize, before.digestSize);
    EXPECT_EQ(context.countLow, before.countLow);
    EXPECT_EQ(ToHex(context.buffer), ToHex(before.buffer));
}

}  // namespace
}  // namespace sc
