#pragma once
// Memory for libbzip2 that outlives one stream.
//
// Every block is compressed and decompressed by a stream of its own, set up with the same
// parameters each time (so the bytes do not depend on what came before), but the library's
// default allocator maps and unmaps its multi-megabyte arrays for every stream, which costs more
// than compressing a small file. A worker keeps one BzipMemory and hands it to each stream: the
// arrays are then handed out again instead of being mapped afresh. libbzip2 initialises every
// byte it reads, so reused memory gives the same output as fresh memory.
#include <bzlib.h>

#include <array>
#include <cstddef>

namespace sc {

class BzipMemory {
  public:
    BzipMemory() = default;
    BzipMemory(const BzipMemory&) = delete;
    BzipMemory& operator=(const BzipMemory&) = delete;
    // Wipes (the arrays hold plaintext) and frees every block.
    ~BzipMemory();

    // Makes `stream` allocate from this cache; call before BZ2_bz*Init. One stream at a time.
    void Attach(bz_stream& stream) noexcept;

    // Bytes held, in use or free.
    [[nodiscard]] std::size_t held() const noexcept;

  private:
    static void* Allocate(void* opaque, int items, int size) noexcept;
    static void Release(void* opaque, void* data) noexcept;

    struct Block {
        void* data = nullptr;
        std::size_t size = 0;
        bool inUse = false;
    };
    // A compressor asks for four blocks and a decompressor for two (three with small = 1); the
    // sizes repeat from stream to stream.
    std::array<Block, 8> blocks_{};
};

}  // namespace sc
