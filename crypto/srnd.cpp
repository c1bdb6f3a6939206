// Entropy pool: every request stirs fresh counter samples into a 1024-byte pool, condenses the
// pool with MD5 and reseeds the alternating-step generator from the digest.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "crypto/hash.h"
#include "crypto/random.h"
#include "crypto/random_internal.h"
#include "platform/entropy.h"
#include "platform/errlog.h"
#include "platform/secure_memory.h"

namespace sc::srnd {
namespace {

constexpr const char* kModule = "SRND";
constexpr std::size_t kSnapshotSize = 312;
constexpr std::size_t kSamplesPerStep = kSnapshotSize / 4;  // 78
constexpr std::size_t kMinWarmupSteps = 100;
constexpr unsigned kDefaultWarmupSeconds = 5;

struct Pool {
    std::uint8_t bytes[POOL_SIZE] = {};
    std::size_t write = 0;
};

struct State {
    Pool nt;
    Pool w95;
    std::uint8_t work[POOL_SIZE] = {};  // handed to the refresh by Generate, never cleared
    std::size_t mix = 0;                // shared by both pools
    unsigned warmupSeconds = 0;
    bool ntStarted = false;
    bool w95WarmupPending = true;
    std::size_t steps = 0;               // refresh steps of both pools so far
    std::size_t stepsAtFirstOutput = 0;  // `steps` when the first request was served
};

State gState;

// The allocator's own state changes with every request; allocate, touch and free a block so
// that each sample is taken after some work whose duration varies.
[[gnu::noinline]] void StirHeap() {
    void* block = std::malloc(3000);
    if (block == nullptr) return;
    std::memset(block, 0x11, 3000);
    // Keeps the compiler from proving the block unused and dropping the allocation.
    asm volatile("" : : "r"(block) : "memory");
    std::free(block);
}

// UTC broken down and converted back as local time; only differences and the raw low 32 bits
// are used.
std::uint32_t WholeSeconds() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    if (gmtime_r(&now, &parts) == nullptr) return static_cast<std::uint32_t>(now);
    return static_cast<std::uint32_t>(std::mktime(&parts));
}

// A pool being stirred: its bytes and its write position.
struct Cursor {
    std::uint8_t* bytes;
    std::size_t& write;
};

void Put(Cursor pool, std::uint8_t value) {
    pool.bytes[pool.write] = value;
    pool.write = (pool.write + 1) % POOL_SIZE;
}

void PutLittleEndian(Cursor pool, std::uint64_t value, int bytes) {
    for (int k = 0; k < bytes; ++k) Put(pool, static_cast<std::uint8_t>(value >> (8 * k)));
}

void StepLocked(Cursor pool) {
    ++gState.steps;
    std::uint8_t snapshot[kSnapshotSize];
    // On failure the snapshot is zeroed; the counter samples still vary.
    (void)entropy::SystemSnapshot(std::span<std::uint8_t, kSnapshotSize>(snapshot));
    std::size_t cursor = 0;
    for (std::size_t i = 0; i < kSamplesPerStep; ++i) {
        StirHeap();
        const auto b = static_cast<std::uint8_t>(entropy::PerformanceCounter());
        if ((b & 7) < 6) {
            Put(pool, snapshot[4 * cursor]);  // lowest byte of the little-endian word
            ++cursor;
        } else {
            Put(pool, static_cast<std::uint8_t>(entropy::PerformanceCounter()));
        }
    }
    SecureZero(snapshot, sizeof snapshot);

    std::uint8_t digest[MD5_DIGEST_SIZE];
    (void)Md5Digest(pool.bytes, POOL_SIZE, digest);
    for (std::uint8_t byte : digest) Put(pool, byte);
    random_detail::Srand(std::uint32_t{digest[0]} | (std::uint32_t{digest[1]} << 8) |
                         (std::uint32_t{digest[2]} << 16) | (std::uint32_t{digest[3]} << 24));

    const Status seeded = lrnd::detail::InitLocked(digest, sizeof digest);
    SecureZero(digest, sizeof digest);
    if (seeded != DTWERR_OK) {
        ErrLogWrite(1, kModule, "OneStep", 153, DTWERR_NOT_INITIALISED, "can't initialize LRND!");
        return;
    }
    const int r = random_detail::Rand();
    std::uint8_t drawn[4];
    const Status got = lrnd::detail::GetLocked(drawn, sizeof drawn);
    SecureZero(drawn, sizeof drawn);
    if (got != DTWERR_OK) {
        ErrLogWrite(1, kModule, "OneStep", 161, DTWERR_NOT_INITIALISED, "can't initialize LRND!");
        return;
    }
    PutLittleEndian(pool, WholeSeconds(), 4);
    PutLittleEndian(pool, static_cast<std::uint32_t>(r), 4);
    PutLittleEndian(pool, entropy::PerformanceCounter(), 8);
}

// False when `stop` ended it early.
bool WarmUpLocked(Cursor pool, const std::atomic<bool>* stop = nullptr) {
    const std::uint32_t start = WholeSeconds();
    const unsigned limit = gState.warmupSeconds != 0 ? gState.warmupSeconds : kDefaultWarmupSeconds;
    std::size_t steps = 0;
    std::uint32_t elapsed = 0;
    do {
        if (stop != nullptr && stop->load(std::memory_order_relaxed)) return false;
        StepLocked(pool);
        ++steps;
        elapsed = WholeSeconds() - start;
    } while (steps < kMinWarmupSteps || elapsed < limit);
    return true;
}

void MixSeed(Pool& pool, const std::uint8_t* seed, std::size_t length) {
    for (std::size_t i = 0; i < length; i += 2) {
        gState.mix = (gState.mix + 3) % POOL_SIZE;
        pool.bytes[gState.mix] ^= seed[i];
    }
}

Status RefreshLocked(Pool& pool, bool& warmupPending, std::uint8_t* seed) {
    MixSeed(pool, seed, POOL_SIZE);
    if (warmupPending) {
        warmupPending = false;
        WarmUpLocked({pool.bytes, pool.write});
    } else {
        StepLocked({pool.bytes, pool.write});
    }
    std::memcpy(seed, pool.bytes, POOL_SIZE);
    return DTWERR_OK;
}

Status GenerateWNTIVLocked(std::uint8_t* seed, std::size_t length) {
    if (seed == nullptr || length != POOL_SIZE) {
        ErrLogWrite(1, kModule, "GenerateWNTIV", 211, DTWERR_BUFFER_SIZE,
                    "the seedlength is invalid");
        return DTWERR_BUFFER_SIZE;
    }
    bool pending = !gState.ntStarted;
    gState.ntStarted = true;
    const Status status = RefreshLocked(gState.nt, pending, seed);
    if (gState.stepsAtFirstOutput == 0) gState.stepsAtFirstOutput = gState.steps;
    return status;
}

}  // namespace

Status Generate(std::uint8_t* out, std::size_t n) {
    std::lock_guard lock(random_detail::StateMutex());
    if (n > MAX_REQUEST || (out == nullptr && n > 0)) {
        ErrLogWrite(1, kModule, "Generate", 135, DTWERR_BUFFER_SIZE, "invalid length of buffer");
        return DTWERR_BUFFER_SIZE;
    }
    // The work buffer keeps the pool copy of the previous request and is mixed back into the
    // pool: a step rewrites only a 110-byte window, so without this mixing the bytes hashed into
    // a short request would stay the same for several requests in a row.
    std::uint8_t* work = gState.work;
    Status status = GenerateWNTIVLocked(work, POOL_SIZE);
    if (status != DTWERR_OK) {
        ErrLogWrite(1, kModule, "Generate", 157, status, "can't generate random number");
        return status;
    }
    std::uint8_t result[MAX_REQUEST];
    for (std::size_t k = 0; k < MAX_REQUEST / MD5_DIGEST_SIZE; ++k) {
        status = Md5Digest(work + 128 * k, 128, result + MD5_DIGEST_SIZE * k);
        if (status != DTWERR_OK) {
            SecureZero(result, sizeof result);
            ErrLogWrite(1, kModule, "Generate", 165, status, "can't generate random number");
            return status;
        }
    }
    if (n > 0) std::memcpy(out, result, n);
    SecureZero(result, sizeof result);
    return DTWERR_OK;
}

Status GenerateWNTIV(std::uint8_t* seed, std::size_t length) {
    std::lock_guard lock(random_detail::StateMutex());
    return GenerateWNTIVLocked(seed, length);
}

Status GenerateW95IV(std::uint8_t* seed, std::size_t length) {
    std::lock_guard lock(random_detail::StateMutex());
    if (seed == nullptr || length != POOL_SIZE) {
        ErrLogWrite(1, kModule, "GenerateW95IV", 196, DTWERR_BUFFER_SIZE,
                    "the seedlength is invalid");
        return DTWERR_BUFFER_SIZE;
    }
    // Only the sampling step of this platform exists; the other family's pool uses it too.
    return RefreshLocked(gState.w95, gState.w95WarmupPending, seed);
}

void OneStep(std::uint8_t* pool, std::size_t length) {
    if (pool == nullptr || length != POOL_SIZE) return;
    std::lock_guard lock(random_detail::StateMutex());
    StepLocked({pool, gState.nt.write});
}

void SetWarmupSeconds(unsigned seconds) {
    std::lock_guard lock(random_detail::StateMutex());
    gState.warmupSeconds = seconds;
}

BackgroundWarmup::BackgroundWarmup()
    : thread_([this] {
          std::lock_guard lock(random_detail::StateMutex());
          if (gState.ntStarted) return;
          // A warm-up cut short leaves the first request to run a whole one; the steps already
          // stirred in stay and do no harm.
          if (WarmUpLocked({gState.nt.bytes, gState.nt.write}, &stop_)) gState.ntStarted = true;
      }) {}

BackgroundWarmup::~BackgroundWarmup() {
    stop_.store(true, std::memory_order_relaxed);
    if (thread_.joinable()) thread_.join();
}

}  // namespace sc::srnd

namespace sc::random_detail {

bool WarmedUp() {
    std::lock_guard lock(StateMutex());
    return srnd::gState.ntStarted;
}

std::size_t StepsAtFirstOutput() {
    std::lock_guard lock(StateMutex());
    return srnd::gState.stepsAtFirstOutput;
}

}  // namespace sc::random_detail
