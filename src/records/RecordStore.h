#pragma once
// The bytes of a record set's records: every record is stored as its bytes with the ends of its fields, a
// small tag and a word its owner gives it, one after the other in large blocks. Nothing else is kept here.
#include <QByteArrayView>
#include <QtGlobal>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

struct TRecordBlock;

class TRecordStore
{
public:
    TRecordStore() = default;
    ~TRecordStore();
    TRecordStore(TRecordStore&&) noexcept = default;
    TRecordStore& operator=(TRecordStore&&) noexcept = default;
    TRecordStore(const TRecordStore&) = delete;
    TRecordStore& operator=(const TRecordStore&) = delete;

    // Field ends of one record: offsets into its bytes, each at most the record's size. Ends are kept in two
    // bytes each for records up to 65 535 bytes and in four bytes for larger ones.
    class TEnds
    {
    public:
        TEnds() = default;
        qsizetype size() const { return m_count; }
        qsizetype operator[](qsizetype field) const
        {
            if (m_wide) {
                quint32 end = 0;
                std::memcpy(&end, m_at + 4 * field, sizeof end);
                return end;
            }
            quint16 end = 0;
            std::memcpy(&end, m_at + 2 * field, sizeof end);
            return end;
        }

    private:
        friend class TRecordStore;
        TEnds(const char* at, qsizetype count, bool wide) : m_at(at), m_count(count), m_wide(wide) {}
        const char* m_at = nullptr;
        qsizetype m_count = 0;
        bool m_wide = false;
    };

    // Room for a record of `size` bytes with `fields` field ends; the caller fills Bytes and sets every end.
    class TNewRecord
    {
    public:
        char* Bytes() const { return m_bytes; }
        void SetEnd(qsizetype field, qsizetype end) const
        {
            if (m_wide) {
                const auto wide = static_cast<quint32>(end);
                std::memcpy(m_ends + 4 * field, &wide, sizeof wide);
            } else {
                const auto narrow = static_cast<quint16>(end);
                std::memcpy(m_ends + 2 * field, &narrow, sizeof narrow);
            }
        }
        void SetWord(quint32 word) const;

    private:
        friend class TRecordStore;
        char* m_head = nullptr;
        char* m_ends = nullptr;
        char* m_bytes = nullptr;
        bool m_wide = false;
    };

    // Appends a record and returns room for it. Throws std::bad_alloc when there is no memory, and
    // std::length_error for a record or field count beyond four bytes.
    TNewRecord AppendRoom(qsizetype size, qsizetype fields, quint8 tag = 0);
    // Appends a copy of the bytes with the given field ends.
    void Append(QByteArrayView bytes, std::span<const qsizetype> ends, quint8 tag = 0, quint32 word = 0);

    qsizetype Count() const { return static_cast<qsizetype>(m_records.size()); }
    QByteArrayView View(qsizetype index) const;
    TEnds Ends(qsizetype index) const;
    quint8 Tag(qsizetype index) const;
    // The owner's word (0 unless set).
    quint32 Word(qsizetype index) const;

    // A store of its own over records [first, first + count) (clamped), sharing their bytes: it keeps the
    // blocks alive, so it may be read on another thread while nobody appends to either.
    TRecordStore Slice(qsizetype first, qsizetype count) const;
    // Appends every record of `other` after these and leaves `other` empty; no byte is copied.
    void Take(TRecordStore& other);
    void Clear();
    void Reserve(qsizetype count) { m_records.reserve(static_cast<std::size_t>(count)); }
    // About this many bytes are coming: a store that has no block yet starts with a large one when they
    // fill most of it.
    void ExpectBytes(qsizetype bytes) { m_expected = bytes; }
    // Moves the records of a large block that is only partly filled into one of their size. For a store that
    // is kept while others are filled (a piece of a file).
    void Fit();

private:
    char* Allocate(qsizetype bytes);

    std::vector<const char*> m_records; // where each record's head starts
    std::vector<std::shared_ptr<TRecordBlock>> m_blocks;
    TRecordBlock* m_open = nullptr; // the block appended into, the last of m_blocks
    qsizetype m_expected = 0;
};
