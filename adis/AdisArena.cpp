#include "adis/AdisArena.h"

#include <algorithm>
#include <new>

#include "platform/MemoryAdvice.h"

namespace {
constexpr size_t kHugePage = Platform::kHugePageBytes;
constexpr size_t kFirstChunk = size_t(1) << 10;  // a block of one line takes one small chunk
constexpr size_t kLargestChunk = size_t(32) << 20;
}  // namespace

AdisArena::~AdisArena()
{
    for (const Chunk &c : chunks_) {
        if (c.huge)
            ::operator delete(c.memory, std::align_val_t(kHugePage));
        else
            ::operator delete(c.memory);
    }
}

void AdisArena::NewChunk(size_t atLeast)
{
    // Small files take small chunks; large ones grow to chunks of whole huge pages.
    size_t size = chunks_.empty() ? kFirstChunk : std::min(size_ * 2, kLargestChunk);
    size = std::max(size, atLeast);
    chunks_.reserve(chunks_.size() + 1);
    Chunk c{nullptr, size, size >= kHugePage};
    if (c.huge) {
        c.size = (size + kHugePage - 1) / kHugePage * kHugePage;
        c.memory = static_cast<char *>(::operator new(c.size, std::align_val_t(kHugePage)));
        Platform::AdviseHugePages(c.memory, c.size);
    } else {
        c.memory = static_cast<char *>(::operator new(c.size));
    }
    chunks_.push_back(c);
    chunk_ = c.memory;
    size_ = c.size;
    used_ = 0;
}
