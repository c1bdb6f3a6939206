// Throughput of the primitives on the engine's 512 KiB chunks, and the cost of the password
// derivations against their floor of bare compressions.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "crypto/cipher.h"
#include "crypto/cpu_features.h"
#include "crypto/hash.h"
#include "crypto/hash_internal.h"
#include "crypto/pkcs5.h"
#include "crypto/random.h"

namespace {

constexpr std::size_t kChunk = 512 * 1024;

// Chooses the portable code (0) or the CPU's instructions (1) for one benchmark; Ok() is false
// (and the benchmark skipped) when the CPU lacks them.
class PathChoice {
  public:
    PathChoice(benchmark::State& state, std::int64_t hw, bool cpuHas) {
        if (hw != 0 && !cpuHas) {
            state.SkipWithError("this CPU lacks the instructions");
            ok_ = false;
        }
        sc::crypto_detail::ForcePortable(hw == 0);
    }
    ~PathChoice() { sc::crypto_detail::ResetForcePortable(); }
    PathChoice(const PathChoice&) = delete;
    PathChoice& operator=(const PathChoice&) = delete;
    bool Ok() const { return ok_; }

  private:
    bool ok_ = true;
};

std::vector<std::uint8_t> Filled(std::size_t size) {
    std::vector<std::uint8_t> data(size);
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(i * 131 + 7);
    return data;
}

// Args: algorithm id, 1 = encrypt / 0 = decrypt, 1 = AES instructions / 0 = portable.
void BM_AesCbc(benchmark::State& state) {
    const sc::Algorithm algorithm =
        sc::AlgorithmFromStored(static_cast<int>(state.range(0))).value();
    const bool encrypt = state.range(1) != 0;
    const PathChoice path(state, state.range(2), sc::crypto_detail::CpuHasAes());
    if (!path.Ok()) return;
    const sc::CipherAdapter& adapter = *sc::CipherFind(algorithm);
    int keyLength = 0;
    (void)adapter.CipherKeyLength(&keyLength);
    const std::vector<std::uint8_t> key = Filled(static_cast<std::size_t>(keyLength));
    sc::CipherKeyPtr object;
    if (sc::CipherCreateKey(adapter, key, sc::CipherKeyFlags(algorithm, encrypt), object) != 0) {
        state.SkipWithError("no key object");
        return;
    }
    std::vector<std::uint8_t> data = Filled(kChunk);
    std::uint8_t iv[16] = {};
    for (auto _ : state) {
        const sc::Status status = adapter.CipherCrypt(object.get(), data.data(), data.data(),
                                                      data.size(), sc::CIPHER_MODE_CBC, iv);
        benchmark::DoNotOptimize(status);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kChunk);
}
BENCHMARK(BM_AesCbc)
    ->ArgNames({"alg", "enc", "hw"})
    ->ArgsProduct({{sc::StoredValue(sc::Algorithm::kAes128),
                    sc::StoredValue(sc::Algorithm::kAes256)},
                   {1, 0},
                   {0, 1}});

// Arg: 1 = SHA instructions / 0 = portable.
void BM_Sha1(benchmark::State& state) {
    const PathChoice path(state, state.range(0), sc::crypto_detail::CpuHasSha1());
    if (!path.Ok()) return;
    const std::vector<std::uint8_t> data = Filled(kChunk);
    std::uint8_t digest[sc::SHA1_DIGEST_SIZE];
    for (auto _ : state) {
        (void)sc::Sha1Digest(data.data(), data.size(), digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kChunk);
}
BENCHMARK(BM_Sha1)->ArgName("hw")->Arg(0)->Arg(1);

void BM_Md5(benchmark::State& state) {
    const std::vector<std::uint8_t> data = Filled(kChunk);
    std::uint8_t digest[sc::MD5_DIGEST_SIZE];
    for (auto _ : state) {
        (void)sc::Md5Digest(data.data(), data.size(), digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kChunk);
}
BENCHMARK(BM_Md5);

void BM_Sha512(benchmark::State& state) {
    const std::vector<std::uint8_t> data = Filled(kChunk);
    std::uint8_t digest[sc::SHA512_DIGEST_SIZE];
    for (auto _ : state) {
        sc::Sha2Context context;
        (void)sc::Sha2Begin(512, &context);
        sc::Sha2Update(data.data(), data.size(), &context);
        sc::Sha2End(digest, &context);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kChunk);
}
BENCHMARK(BM_Sha512);

// The AES-256 archive password key: 30000 SHA-512 computations over P || 64-byte block.
void BM_PasswordKeySha512(benchmark::State& state) {
    const std::uint8_t salt[16] = {};
    std::uint8_t key[32];
    for (auto _ : state) {
        const sc::Status status = sc::Pkcs5PasswordKey(sc::Pkcs5Hash::kSha512, "correct horse",
                                                       salt, sizeof salt, key, 32);
        benchmark::DoNotOptimize(status);
        benchmark::DoNotOptimize(key);
    }
}
BENCHMARK(BM_PasswordKeySha512)->Unit(benchmark::kMillisecond);

// Floor of the derivation above: 30000 bare SHA-512 compressions of one block.
void BM_Sha512CompressionFloor(benchmark::State& state) {
    const std::vector<std::uint8_t> block = Filled(128);
    std::uint64_t words[8];
    for (auto _ : state) {
        std::memcpy(words, sc::hash_detail::kSha512Init, sizeof words);
        for (std::uint32_t i = 0; i < sc::PKCS5_PASSWORD_ITERATIONS; ++i) {
            sc::hash_detail::Sha512Compress(words, block.data());
        }
        benchmark::DoNotOptimize(words);
    }
}
BENCHMARK(BM_Sha512CompressionFloor)->Unit(benchmark::kMillisecond);

// The AES-128 archive password key with the usual iteration factor of 2000. Arg as BM_Sha1.
void BM_Sha1StretchKey(benchmark::State& state) {
    const PathChoice path(state, state.range(0), sc::crypto_detail::CpuHasSha1());
    if (!path.Ok()) return;
    const std::uint8_t iv[16] = {};
    std::uint8_t key[16];
    for (auto _ : state) {
        sc::Sha1StretchKey("correct horse", iv, 2000, key);
        benchmark::DoNotOptimize(key);
    }
}
BENCHMARK(BM_Sha1StretchKey)->ArgName("hw")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Requests after the first (the warm-up runs once, before timing).
void BM_Generate(benchmark::State& state) {
    sc::srnd::SetWarmupSeconds(1);
    std::uint8_t out[32];
    if (sc::srnd::Generate(out, sizeof out) != 0) {
        state.SkipWithError("Generate failed");
        return;
    }
    for (auto _ : state) {
        const sc::Status status = sc::srnd::Generate(out, sizeof out);
        benchmark::DoNotOptimize(status);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_Generate)->Unit(benchmark::kMicrosecond);

}  // namespace
