#include "adis/KeyedList.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/MemoryAdvice.h"

namespace KeyedListDetail {

bool KeysEqual(QStringView a, QStringView b) noexcept
{
    if (a.size() != b.size())
        return false;
    const char16_t *x = a.utf16();
    const char16_t *y = b.utf16();
    for (qsizetype i = 0; i < a.size(); ++i)
        if (x[i] != y[i] && FoldChar(x[i]) != FoldChar(y[i]))
            return false;
    return true;
}

size_t KeyHash(QStringView key) noexcept
{
    // Four folded characters at a time; plain ASCII (nearly every key) is folded in one step.
    constexpr uint64_t kHigh = 0xFF80FF80FF80FF80ull, kLanes = 0x0001000100010001ull;
    auto mix = [](uint64_t h, uint64_t w) {
        h = (h ^ w) * 0x9E3779B97F4A7C15ull;
        return h ^ (h >> 29);
    };
    uint64_t h = 1469598103934665603ull ^ uint64_t(key.size());
    const char16_t *p = key.utf16();
    const qsizetype n = key.size();
    qsizetype i = 0;
    for (; i + 4 <= n; i += 4) {
        uint64_t w;
        std::memcpy(&w, p + i, sizeof w);
        if ((w & kHigh) == 0) {
            // Lanes 'A'..'Z' get 0x80 in `upper`, so 0x20 is added to them alone.
            const uint64_t fromA = w + (0x80 - 'A') * kLanes;
            const uint64_t pastZ = w + (0x80 - 'Z' - 1) * kLanes;
            const uint64_t upper = fromA & ~pastZ & (0x80 * kLanes);
            w += upper >> 2;
        } else {
            char16_t folded[4];
            for (int k = 0; k < 4; ++k)
                folded[k] = FoldChar(p[i + k]);
            std::memcpy(&w, folded, sizeof w);
        }
        h = mix(h, w);
    }
    if (i < n) {
        char16_t folded[4] = {};
        for (int k = 0; i + k < n; ++k)
            folded[k] = FoldChar(p[i + k]);
        uint64_t w;
        std::memcpy(&w, folded, sizeof w);
        h = mix(h, w);
    }
    return size_t(mix(h, 0));
}

void AdviseHugePages(const void *block, size_t bytes) noexcept { Platform::AdviseHugePagesWithin(block, bytes); }

void SlotIndex::FreeTable::operator()(Slot *p) const noexcept { std::free(p); }

void SlotIndex::Allocate(size_t size)
{
    constexpr size_t kHugePage = Platform::kHugePageBytes;
    const size_t bytes = size * sizeof(Slot);
    if (bytes >= kHugePage && bytes % kHugePage == 0) {
        // Whole huge pages, cleared by writing: lookups read a slot before it is first written,
        // and a read of untouched memory maps the shared zero page, whose first write then
        // faults in every small page one by one.
        table_.reset(static_cast<Slot *>(std::aligned_alloc(kHugePage, bytes)));
        if (!table_)
            throw std::bad_alloc();
        Platform::AdviseHugePages(table_.get(), bytes);
        std::memset(static_cast<void *>(table_.get()), 0, bytes);
    } else {
        table_.reset(static_cast<Slot *>(std::calloc(size, sizeof(Slot))));
        if (!table_)
            throw std::bad_alloc();
    }
    size_ = size;
}

void SlotIndex::Put(Slot slot)
{
    const size_t mask = size_ - 1;
    size_t s = slot.hash & mask;
    while (table_[s].position != 0)
        s = (s + 1) & mask;
    table_[s] = slot;
}

void SlotIndex::Place(uint32_t position, uint32_t hash)
{
    if ((count_ + 1) * 4 > size_ * 3) {
        const size_t oldSize = size_;
        std::unique_ptr<Slot[], FreeTable> old(std::move(table_));
        Allocate(std::max<size_t>(64, oldSize * 2));
        for (size_t i = 0; i < oldSize; ++i)
            if (old[i].position != 0)
                Put(old[i]);
    }
    Put(Slot{position + 1, hash});
    ++count_;
}

void SlotIndex::Erase(uint32_t position, uint32_t hash)
{
    if (size_ == 0)
        return;
    const size_t mask = size_ - 1;
    size_t hole = hash & mask;
    while (table_[hole].position != position + 1) {
        if (table_[hole].position == 0)
            return;
        hole = (hole + 1) & mask;
    }
    // Close the gap: a later entry of the run moves into the hole unless its home slot lies
    // (cyclically) after the hole, where a search for it would stop at the hole.
    for (size_t j = (hole + 1) & mask; table_[j].position != 0; j = (j + 1) & mask) {
        const size_t home = table_[j].hash & mask;
        const bool reachable = hole <= j ? (home > hole && home <= j) : (home > hole || home <= j);
        if (!reachable) {
            table_[hole] = table_[j];
            hole = j;
        }
    }
    table_[hole] = Slot{0, 0};
    --count_;
}

void SlotIndex::ShiftDown(uint32_t after)
{
    for (size_t i = 0; i < size_; ++i)
        if (table_[i].position > after + 1)
            --table_[i].position;
}

void SlotIndex::Reset(size_t n)
{
    table_.reset();
    size_ = 0;
    count_ = 0;
    if (n == 0)
        return;
    size_t size = 64;
    while (size * 3 < (n + 1) * 4)
        size *= 2;
    Allocate(size);
}

uint64_t NextStamp() noexcept
{
    static std::atomic<uint64_t> counter{0};
    return ++counter;
}

void ThrowDuplicateKey() { throw OrvexError::Standard(ErrorNumber::DuplicateKey); }

void ThrowNoSuchKey() { throw OrvexError::Standard(ErrorNumber::InvalidArgument); }

void ThrowNoSuchPosition() { throw OrvexError::Standard(ErrorNumber::SubscriptOutOfRange); }

void ThrowInvalidArgument() { throw OrvexError::Standard(ErrorNumber::InvalidArgument); }

}  // namespace KeyedListDetail
