#include "engine/format/bzip_memory.h"

#include <cstdlib>
#include <cstring>

namespace sc {

BzipMemory::~BzipMemory() {
    for (Block& block : blocks_) {
        if (block.data == nullptr) continue;
        explicit_bzero(block.data, block.size);
        std::free(block.data);
    }
}

void BzipMemory::Attach(bz_stream& stream) noexcept {
    stream.bzalloc = &BzipMemory::Allocate;
    stream.bzfree = &BzipMemory::Release;
    stream.opaque = this;
}

std::size_t BzipMemory::held() const noexcept {
    std::size_t total = 0;
    for (const Block& block : blocks_) total += block.size;
    return total;
}

void* BzipMemory::Allocate(void* opaque, int items, int size) noexcept {
    auto* self = static_cast<BzipMemory*>(opaque);
    if (items < 0 || size < 0) return nullptr;
    const std::size_t bytes = static_cast<std::size_t>(items) * static_cast<std::size_t>(size);
    Block* empty = nullptr;
    for (Block& block : self->blocks_) {
        if (block.data == nullptr) {
            if (empty == nullptr) empty = &block;
        } else if (!block.inUse && block.size == bytes) {
            block.inUse = true;
            return block.data;
        }
    }
    void* data = std::malloc(bytes == 0 ? 1 : bytes);
    if (data == nullptr) return nullptr;
    if (empty != nullptr) *empty = Block{data, bytes, true};
    // With every place taken the block is the library's own: Release frees it.
    return data;
}

void BzipMemory::Release(void* opaque, void* data) noexcept {
    auto* self = static_cast<BzipMemory*>(opaque);
    for (Block& block : self->blocks_) {
        if (block.data == data) {
            block.inUse = false;
            return;
        }
    }
    std::free(data);
}

}  // namespace sc
