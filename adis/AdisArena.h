#pragma once
// Memory for the many small pieces of a file read into memory (its value lines' texts and keys,
// the records of a list's lines, the line objects). Taken from the system in growing chunks,
// backed by huge pages where the system offers them (the first touch of fresh memory is most of
// what reading a large file costs), handed out in order and given back all at once, when the last
// object made from it has gone: the objects hold the arena through their allocator.
#include <cstddef>
#include <memory>
#include <vector>

class AdisArena {
public:
    AdisArena() = default;
    AdisArena(const AdisArena &) = delete;
    AdisArena &operator=(const AdisArena &) = delete;
    ~AdisArena();

    void *Allocate(size_t bytes, size_t align)
    {
        size_t at = (used_ + align - 1) & ~(align - 1);
        if (at + bytes > size_) {
            NewChunk(bytes + align);
            at = 0;
        }
        used_ = at + bytes;
        return chunk_ + at;
    }

    // Keeps an object alive as long as the arena: what its memory refers to.
    void Keep(std::shared_ptr<const void> object) { kept_.push_back(std::move(object)); }

private:
    void NewChunk(size_t atLeast);

    struct Chunk {
        char *memory;
        size_t size;
        bool huge;
    };
    std::vector<Chunk> chunks_;
    std::vector<std::shared_ptr<const void>> kept_;
    char *chunk_ = nullptr;
    size_t size_ = 0;
    size_t used_ = 0;
};

// A standard allocator taking from a shared arena; freeing is left to the arena.
template <class T>
struct AdisArenaAllocator {
    using value_type = T;

    explicit AdisArenaAllocator(std::shared_ptr<AdisArena> a) noexcept : arena(std::move(a)) {}
    template <class U>
    AdisArenaAllocator(const AdisArenaAllocator<U> &other) noexcept : arena(other.arena)
    {
    }

    T *allocate(size_t n) { return static_cast<T *>(arena->Allocate(n * sizeof(T), alignof(T))); }
    void deallocate(T *, size_t) noexcept {}

    template <class U>
    bool operator==(const AdisArenaAllocator<U> &other) const noexcept
    {
        return arena == other.arena;
    }

    std::shared_ptr<AdisArena> arena;
};
