#include "RecordStore.h"

#include "services/Platform.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

// Records are written one after the other into blocks instead of one allocation each: a million small
// allocations cost more to make and to free than the records take to cut. A store's first block is small, so
// that a set of a few records takes little memory; the others are large ones the system may back with huge
// pages, which spares most page faults (growing them step by step cost the loading threads more in page
// faults and unmapping than it saved).
struct TRecordBlock
{
    explicit TRecordBlock(qsizetype size) : Size(size), Large(size == kLarge)
    {
        Data = static_cast<char*>(Large ? Platform::AllocateLargeBlock(static_cast<std::size_t>(size))
                                        : std::malloc(static_cast<std::size_t>(size)));
        if (!Data)
            throw std::bad_alloc();
    }
    ~TRecordBlock()
    {
        if (Large)
            Platform::FreeLargeBlock(Data, static_cast<std::size_t>(Size));
        else
            std::free(Data);
    }
    TRecordBlock(const TRecordBlock&) = delete;
    TRecordBlock& operator=(const TRecordBlock&) = delete;

    static constexpr qsizetype kFirst = 64 << 10;
    static constexpr qsizetype kLarge = 2 << 20;

    char* Data = nullptr;
    const qsizetype Size;
    const bool Large;
    qsizetype Used = 0;
};

namespace {

// The head of a stored record: its size, its field count, the owner's word and tag, then its field ends.
constexpr qsizetype kHead = 4 + 4 + 4 + 1;
constexpr qsizetype kWordAt = 8;
constexpr qsizetype kTagAt = 12;
constexpr qsizetype kNarrowLimit = 0xFFFF;

quint32 ReadWord(const char* at)
{
    quint32 word = 0;
    std::memcpy(&word, at, sizeof word);
    return word;
}

void PutWord(char* at, quint32 word) { std::memcpy(at, &word, sizeof word); }

qsizetype EndWidth(qsizetype size) { return size > kNarrowLimit ? 4 : 2; }

} // namespace

TRecordStore::~TRecordStore() = default;

char* TRecordStore::Allocate(qsizetype bytes)
{
    if (!m_open || m_open->Size - m_open->Used < bytes) {
        const bool large = m_open || m_expected >= TRecordBlock::kLarge / 2;
        const qsizetype grown = large ? TRecordBlock::kLarge : TRecordBlock::kFirst;
        auto block = std::make_shared<TRecordBlock>(std::max(grown, bytes));
        m_blocks.push_back(block);
        m_open = block.get();
    }
    char* at = m_open->Data + m_open->Used;
    m_open->Used += bytes;
    return at;
}

TRecordStore::TNewRecord TRecordStore::AppendRoom(qsizetype size, qsizetype fields, quint8 tag)
{
    constexpr qsizetype kMaxWord = std::numeric_limits<quint32>::max();
    if (size < 0 || fields < 0 || size > kMaxWord || fields > kMaxWord)
        throw std::length_error("record too large");
    const qsizetype width = EndWidth(size);
    const qsizetype total = kHead + width * fields + size;
    m_records.push_back(nullptr); // first, so that a failure to get the bytes leaves no record behind
    char* at = nullptr;
    try {
        at = Allocate(total);
    } catch (...) {
        m_records.pop_back();
        throw;
    }
    PutWord(at, static_cast<quint32>(size));
    PutWord(at + 4, static_cast<quint32>(fields));
    PutWord(at + kWordAt, 0);
    at[kTagAt] = static_cast<char>(tag);
    m_records.back() = at;
    TNewRecord room;
    room.m_head = at;
    room.m_ends = at + kHead;
    room.m_bytes = at + kHead + width * fields;
    room.m_wide = width == 4;
    return room;
}

void TRecordStore::TNewRecord::SetWord(quint32 word) const { PutWord(m_head + kWordAt, word); }

void TRecordStore::Append(QByteArrayView bytes, std::span<const qsizetype> ends, quint8 tag, quint32 word)
{
    const TNewRecord room = AppendRoom(bytes.size(), static_cast<qsizetype>(ends.size()), tag);
    room.SetWord(word);
    if (!bytes.isEmpty())
        std::memcpy(room.Bytes(), bytes.data(), static_cast<std::size_t>(bytes.size()));
    for (std::size_t i = 0; i < ends.size(); ++i)
        room.SetEnd(static_cast<qsizetype>(i), ends[i]);
}

QByteArrayView TRecordStore::View(qsizetype index) const
{
    const char* at = m_records[static_cast<std::size_t>(index)];
    const qsizetype size = ReadWord(at);
    const qsizetype fields = ReadWord(at + 4);
    return QByteArrayView(at + kHead + EndWidth(size) * fields, size);
}

TRecordStore::TEnds TRecordStore::Ends(qsizetype index) const
{
    const char* at = m_records[static_cast<std::size_t>(index)];
    return TEnds(at + kHead, ReadWord(at + 4), EndWidth(ReadWord(at)) == 4);
}

quint8 TRecordStore::Tag(qsizetype index) const
{
    return static_cast<quint8>(m_records[static_cast<std::size_t>(index)][kTagAt]);
}

quint32 TRecordStore::Word(qsizetype index) const
{
    return ReadWord(m_records[static_cast<std::size_t>(index)] + kWordAt);
}

TRecordStore TRecordStore::Slice(qsizetype first, qsizetype count) const
{
    TRecordStore slice;
    const qsizetype from = std::clamp<qsizetype>(first, 0, Count());
    const qsizetype take = std::clamp<qsizetype>(count, 0, Count() - from);
    slice.m_records.assign(m_records.begin() + from, m_records.begin() + from + take);
    if (take > 0)
        slice.m_blocks = m_blocks; // appending to the slice opens a block of its own
    return slice;
}

void TRecordStore::Take(TRecordStore& other)
{
    if (&other == this)
        return;
    m_records.insert(m_records.end(), other.m_records.begin(), other.m_records.end());
    // This store goes on appending into its own open block; the taken blocks are only kept.
    std::shared_ptr<TRecordBlock> open;
    if (m_open && !m_blocks.empty())
        open = m_blocks.back();
    if (open)
        m_blocks.pop_back();
    m_blocks.insert(m_blocks.end(), std::make_move_iterator(other.m_blocks.begin()),
                    std::make_move_iterator(other.m_blocks.end()));
    if (open)
        m_blocks.push_back(std::move(open));
    other.m_records.clear();
    other.m_blocks.clear();
    other.m_open = nullptr;
}

void TRecordStore::Fit()
{
    if (!m_open || !m_open->Large || m_open->Used == 0 || m_open->Used == m_open->Size)
        return;
    // A partly filled block is whole in memory (it is backed by a huge page): the rest of it is waste.
    auto fitted = std::make_shared<TRecordBlock>(m_open->Used);
    std::memcpy(fitted->Data, m_open->Data, static_cast<std::size_t>(m_open->Used));
    fitted->Used = m_open->Used;
    // The records in the open block are the last ones appended.
    const auto from = reinterpret_cast<std::uintptr_t>(m_open->Data);
    const auto end = from + static_cast<std::uintptr_t>(m_open->Used);
    for (auto record = m_records.rbegin(); record != m_records.rend(); ++record) {
        const auto at = reinterpret_cast<std::uintptr_t>(*record);
        if (at < from || at >= end)
            break;
        *record = fitted->Data + (at - from);
    }
    m_blocks.back() = std::move(fitted);
    m_open = m_blocks.back().get();
}

void TRecordStore::Clear()
{
    m_expected = 0;
    m_records.clear();
    m_records.shrink_to_fit();
    m_blocks.clear();
    m_open = nullptr;
}
