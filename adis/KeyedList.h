#pragma once
// The one keyed list behind every list of the ADIS object model: elements in insertion order,
// each stored under a text key that is unique without regard to letter case, reachable by 1-based
// position or by key. Elements are shared (std::shared_ptr): the same element may sit in several
// lists, and leaving one list does not end it.
//
// Small lists are searched by a linear scan; once a list grows past a few elements a hash index
// of the keys is built and kept up to date, so lookup by key stays O(1) on large lists. The index
// is one open-addressing table of positions and hashes (eight bytes a slot), not a node per key:
// a file's value lines are a million keys.
#include <QString>
#include <QStringView>
#include <atomic>
#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include "common/OrvexError.h"

namespace KeyedListDetail {

// Case-insensitive comparison and hashing of keys, the same rule for both.
inline char16_t FoldChar(char16_t c) noexcept
{
    if (c < 0x80)
        return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
    return char16_t(QChar::toCaseFolded(char32_t(c)));
}
bool KeysEqual(QStringView a, QStringView b) noexcept;
size_t KeyHash(QStringView key) noexcept;

// A number no other list state ever had: lists take a new one on every change.
uint64_t NextStamp() noexcept;

// Asks the system to back a large, still untouched block with huge pages (a file's lists hold a
// million entries, and on some systems the first touch of each small page is most of the cost of
// reading). Blocks below a few huge pages are left alone.
void AdviseHugePages(const void *block, size_t bytes) noexcept;

// An open-addressing index of list positions by key hash: eight bytes a slot, at most three
// quarters full, one block of zeroed memory from the system (a large index's pages are cleared
// once, on first touch, and backed by huge pages where offered). The caller compares keys.
class SlotIndex {
public:
    SlotIndex() = default;
    SlotIndex(const SlotIndex &) = delete;
    SlotIndex &operator=(const SlotIndex &) = delete;

    // The position stored under the hash whose key `equals` accepts; -1 when there is none.
    template <class Equals>
    long Find(uint32_t hash, Equals &&equals) const
    {
        if (size_ == 0)
            return -1;
        const size_t mask = size_ - 1;
        for (size_t s = hash & mask;; s = (s + 1) & mask) {
            const Slot &slot = table_[s];
            if (slot.position == 0)
                return -1;
            if (slot.hash == hash && equals(slot.position - 1))
                return long(slot.position - 1);
        }
    }
    // Enters a position (0-based), growing the index when it would pass three quarters.
    void Place(uint32_t position, uint32_t hash);
    // Takes out the entry of a position (0-based) stored under the hash; no rehashing.
    void Erase(uint32_t position, uint32_t hash);
    // Every position above `after` one less (an element before them left the list).
    void ShiftDown(uint32_t after);
    // Empties the index, keeping room for n entries.
    void Reset(size_t n);

private:
    struct Slot {
        uint32_t position;  // + 1; 0: free
        uint32_t hash;
    };
    struct FreeTable {
        void operator()(Slot *p) const noexcept;
    };
    void Allocate(size_t size);
    void Put(Slot slot);

    std::unique_ptr<Slot[], FreeTable> table_;
    size_t size_ = 0;
    size_t count_ = 0;
};

[[noreturn]] void ThrowDuplicateKey();
[[noreturn]] void ThrowNoSuchKey();
[[noreturn]] void ThrowNoSuchPosition();
[[noreturn]] void ThrowInvalidArgument();

}  // namespace KeyedListDetail

// A position (1-based, a number) or a key (a text) naming an element of a keyed list, or nothing.
// A numeric text such as "1" is a key, never a position.
class ListIndex {
public:
    ListIndex() = default;
    ListIndex(int32_t position) : v_(position) {}
    ListIndex(const QString &key) : v_(key) {}
    ListIndex(const char *key) : v_(QString::fromUtf8(key)) {}
    bool IsGiven() const { return v_.index() != 0; }
    bool IsPosition() const { return v_.index() == 1; }
    int32_t Position() const { return IsPosition() ? std::get<1>(v_) : 0; }
    QString Key() const { return v_.index() == 2 ? std::get<2>(v_) : QString(); }

private:
    std::variant<std::monostate, int32_t, QString> v_;
};

// The keyed-list operations of a list that holds its content compactly and makes its elements
// only when one is asked for. The list class gives Exists by key, Count, whether it holds
// elements yet (HoldsElements) and the list as elements (Elements, made on first call, a
// KeyedList from then on); every other operation works on the elements.
template <class Derived, class T>
class OnDemandKeyedList {
public:
    using Element = std::shared_ptr<T>;
    using const_iterator = typename std::vector<Element>::const_iterator;

    bool Add(const Element &newItem, const ListIndex &before = {}, const ListIndex &after = {})
    {
        return Self().Elements().Add(newItem, before, after);
    }
    Element Item(int32_t position) const { return Exists(position) ? Self().Elements().Item(position) : nullptr; }
    Element Item(QStringView key) const
    {
        if (!Self().HoldsElements() && !Self().Exists(key))
            return nullptr;
        return Self().Elements().Item(key);
    }
    Element Item(const QString &key) const { return Item(QStringView(key)); }
    Element Item(const char *key) const { return Item(QStringView(QString::fromUtf8(key))); }
    Element Item(const ListIndex &index) const
    {
        if (index.IsPosition())
            return Item(index.Position());
        return index.IsGiven() ? Item(QStringView(index.Key())) : nullptr;
    }
    bool Exists(int32_t position) const { return position >= 1 && position <= Self().Count(); }
    bool Exists(const QString &key) const { return Self().Exists(QStringView(key)); }
    bool Exists(const char *key) const { return Self().Exists(QStringView(QString::fromUtf8(key))); }
    bool Exists(const ListIndex &index) const
    {
        if (index.IsPosition())
            return Exists(index.Position());
        return index.IsGiven() && Self().Exists(QStringView(index.Key()));
    }
    void Remove(int32_t position) { Self().Elements().Remove(position); }
    void Remove(QStringView key) { Self().Elements().Remove(key); }
    void Remove(const QString &key) { Remove(QStringView(key)); }
    void Remove(const char *key) { Remove(QStringView(QString::fromUtf8(key))); }
    void Remove(const ListIndex &index) { Self().Elements().Remove(index); }
    const std::vector<Element> &NewEnum() const { return Self().Elements().NewEnum(); }
    const_iterator begin() const { return Self().Elements().begin(); }
    const_iterator end() const { return Self().Elements().end(); }

private:
    const Derived &Self() const { return static_cast<const Derived &>(*this); }
};

template <class T>
class KeyedList {
public:
    using Element = std::shared_ptr<T>;
    using const_iterator = typename std::vector<Element>::const_iterator;

    KeyedList() : stamp_(KeyedListDetail::NextStamp()) {}
    KeyedList(const KeyedList &) = delete;
    KeyedList &operator=(const KeyedList &) = delete;
    virtual ~KeyedList() = default;

    // Stores newItem under its CollectionKey, at the end or before/after the element named by a
    // position or key (at most one of the two). A held key, no element, both positions, or a
    // position/key naming nothing raise an error and leave the list unchanged.
    bool Add(const Element &newItem, const ListIndex &before = {}, const ListIndex &after = {})
    {
        if (!newItem || (before.IsGiven() && after.IsGiven()))
            KeyedListDetail::ThrowInvalidArgument();
        const QString key = newItem->CollectionKey;
        if (Find(key) >= 0)
            KeyedListDetail::ThrowDuplicateKey();
        size_t at = elements_.size();
        if (before.IsGiven())
            at = size_t(Locate(before));
        else if (after.IsGiven())
            at = size_t(Locate(after)) + 1;
        Insert(at, key, newItem);
        return true;
    }

    // The element at a 1-based position or under a key; none when there is no such element.
    Element Item(int32_t position) const
    {
        if (position < 1 || size_t(position) > elements_.size())
            return nullptr;
        return elements_[size_t(position) - 1];
    }
    Element Item(QStringView key) const
    {
        const long i = Find(key);
        return i < 0 ? nullptr : elements_[size_t(i)];
    }
    Element Item(const QString &key) const { return Item(QStringView(key)); }
    Element Item(const char *key) const { return Item(QString::fromUtf8(key)); }
    Element Item(const ListIndex &index) const
    {
        if (index.IsPosition())
            return Item(index.Position());
        return index.IsGiven() ? Item(index.Key()) : nullptr;
    }

    bool Exists(int32_t position) const { return position >= 1 && size_t(position) <= elements_.size(); }
    bool Exists(QStringView key) const { return Find(key) >= 0; }
    bool Exists(const QString &key) const { return Find(key) >= 0; }
    bool Exists(const char *key) const { return Find(QString::fromUtf8(key)) >= 0; }
    bool Exists(const ListIndex &index) const { return Item(index) != nullptr; }

    void Clear()
    {
        stamp_ = KeyedListDetail::NextStamp();
        elements_.clear();
        keys_.clear();
        index_.Reset(0);
        indexed_ = false;
    }

    int32_t Count() const { return int32_t(elements_.size()); }

    // Removes the element at a position or under a key; raises an error when there is none.
    void Remove(int32_t position)
    {
        if (position < 1 || size_t(position) > elements_.size())
            KeyedListDetail::ThrowNoSuchPosition();
        Erase(size_t(position) - 1);
    }
    void Remove(QStringView key)
    {
        const long i = Find(key);
        if (i < 0)
            KeyedListDetail::ThrowNoSuchKey();
        Erase(size_t(i));
    }
    void Remove(const QString &key) { Remove(QStringView(key)); }
    void Remove(const char *key) { Remove(QString::fromUtf8(key)); }
    void Remove(const ListIndex &index)
    {
        if (index.IsPosition())
            Remove(index.Position());
        else if (index.IsGiven())
            Remove(index.Key());
        else
            KeyedListDetail::ThrowInvalidArgument();
    }

    // The elements in list order, for iteration.
    const std::vector<Element> &NewEnum() const { return elements_; }
    const_iterator begin() const { return elements_.begin(); }
    const_iterator end() const { return elements_.end(); }
    // The key under which the element at a 0-based index is stored.
    const QString &KeyAt(size_t index) const { return keys_[index]; }

    // Builds now the key index that the first lookup of a long list would build, so that lookups
    // from here on only read: a list that threads read at the same time is prepared so before the
    // second thread starts, and stays unchanged while they read.
    void BuildIndexForConcurrentReads() const
    {
        if (!indexed_ && elements_.size() > kLinearLimit)
            BuildIndex();
    }

    // Changes whenever the list changes, and differs between lists: lets callers cache what they
    // derived from the list.
    uint64_t Stamp() const { return stamp_; }

    void Reserve(size_t n)
    {
        const bool grows = n > elements_.capacity();
        elements_.reserve(n);
        keys_.reserve(n);
        if (grows) {
            KeyedListDetail::AdviseHugePages(elements_.data() + elements_.size(),
                                             (elements_.capacity() - elements_.size()) * sizeof(Element));
            KeyedListDetail::AdviseHugePages(keys_.data() + keys_.size(),
                                             (keys_.capacity() - keys_.size()) * sizeof(QString));
        }
    }

protected:
    // Stores the element at the end under its CollectionKey when that key is free; returns the
    // element held under the key otherwise (and stores nothing).
    Element AddOrExisting(const Element &newItem)
    {
        const long i = Find(newItem->CollectionKey);
        if (i >= 0)
            return elements_[size_t(i)];
        Insert(elements_.size(), newItem->CollectionKey, newItem);
        return newItem;
    }
    // A new element under a free key, set up by the caller's function and appended; none when the
    // key is held (the list is then unchanged).
    template <class Setup>
    Element AddNew(const QString &key, Setup &&setup)
    {
        if (Find(key) >= 0)
            return nullptr;
        auto element = std::make_shared<T>();
        element->CollectionKey = key;
        setup(*element);
        Insert(elements_.size(), key, element);
        return element;
    }
    // Appends under a key the caller knows to be free.
    void AppendUnique(const QString &key, Element element) { Insert(elements_.size(), key, std::move(element)); }
    long Find(QStringView key) const
    {
        if (!indexed_ && elements_.size() > kLinearLimit)
            BuildIndex();
        if (indexed_)
            return index_.Find(uint32_t(KeyedListDetail::KeyHash(key)),
                               [&](uint32_t i) { return KeyedListDetail::KeysEqual(keys_[i], key); });
        for (size_t n = 0; n < keys_.size(); ++n)
            if (KeyedListDetail::KeysEqual(keys_[n], key))
                return long(n);
        return -1;
    }

private:
    static constexpr size_t kLinearLimit = 12;

    long Locate(const ListIndex &where) const
    {
        if (where.IsPosition()) {
            const int32_t p = where.Position();
            if (p < 1 || size_t(p) > elements_.size())
                KeyedListDetail::ThrowNoSuchPosition();
            return long(p) - 1;
        }
        const long i = Find(where.Key());
        if (i < 0)
            KeyedListDetail::ThrowNoSuchKey();
        return i;
    }
    void Insert(size_t at, const QString &key, Element element)
    {
        stamp_ = KeyedListDetail::NextStamp();
        if (at >= elements_.size()) {
            at = elements_.size();
            elements_.push_back(std::move(element));
            keys_.push_back(key);
            if (indexed_)
                index_.Place(uint32_t(at), uint32_t(KeyedListDetail::KeyHash(key)));
        } else {
            elements_.insert(elements_.begin() + long(at), std::move(element));
            keys_.insert(keys_.begin() + long(at), key);
            if (indexed_)
                BuildIndex();  // positions after `at` move
        }
    }
    void Erase(size_t i)
    {
        stamp_ = KeyedListDetail::NextStamp();
        // The index loses the one entry (a reader takes back the element it just added, many
        // times over in a damaged file); only the positions behind it move, no key is hashed anew.
        if (indexed_) {
            index_.Erase(uint32_t(i), uint32_t(KeyedListDetail::KeyHash(keys_[i])));
            if (i + 1 < keys_.size())
                index_.ShiftDown(uint32_t(i));
        }
        elements_.erase(elements_.begin() + long(i));
        keys_.erase(keys_.begin() + long(i));
    }

    void BuildIndex() const
    {
        index_.Reset(keys_.size());
        for (size_t n = 0; n < keys_.size(); ++n)
            index_.Place(uint32_t(n), uint32_t(KeyedListDetail::KeyHash(keys_[n])));
        indexed_ = true;
    }

    std::vector<Element> elements_;
    std::vector<QString> keys_;
    mutable KeyedListDetail::SlotIndex index_;
    mutable bool indexed_ = false;
    uint64_t stamp_;
};
