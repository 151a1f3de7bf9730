#include "Parallel.h"

#include <QFile>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <thread>

namespace Parallel {

namespace {

std::atomic<int> g_threads{0};
std::atomic<qint64> g_minPiece{0};
constexpr qint64 kDefaultMinPiece = 1 << 20;
constexpr qint64 kBlock = 1 << 20;

} // namespace

const char* OnePassText(TOnePass reason)
{
    switch (reason) {
    case TOnePass::None:
        return "split";
    case TOnePass::OneThread:
        return "one thread";
    case TOnePass::OnePiece:
        return "too small to cut";
    case TOnePass::NotLineMode:
        return "records of fixed length";
    case TOnePass::NotDelimited:
        return "first line not delimited";
    case TOnePass::FindingsLimit:
        return "limit of findings reached";
    case TOnePass::PieceFailed:
        return "a piece failed";
    case TOnePass::NotUtf8:
        return "not UTF-8";
    case TOnePass::DocumentDiffers:
        return "document copy differs";
    }
    return "?";
}

int ThreadCount()
{
    const int set = g_threads.load();
    return set > 0 ? set : std::max(1, QThread::idealThreadCount());
}

void SetThreadCount(int count) { g_threads.store(std::max(0, count)); }

void PrepareThread() { QThread::currentThread(); }

void For(int count, const std::function<void(int index)>& task)
{
    if (count <= 0)
        return;
    std::vector<std::exception_ptr> errors(count);
    std::atomic<int> next{0};
    const auto work = [&] {
        PrepareThread();
        for (int i = next++; i < count; i = next++) {
            try {
                task(i);
            } catch (...) {
                errors[i] = std::current_exception();
            }
        }
    };
    std::vector<std::thread> threads;
    const int extra = std::min(ThreadCount(), count) - 1;
    threads.reserve(std::max(0, extra));
    for (int t = 0; t < extra; ++t) {
        try {
            threads.emplace_back([&work] {
                try {
                    work();
                } catch (...) {
                    // not prepared: the other threads take its tasks
                }
            });
        } catch (...) {
            break; // no thread or no memory for one: the threads that did start share the rest
        }
    }
    std::exception_ptr own;
    try {
        work();
    } catch (...) {
        own = std::current_exception();
    }
    for (std::thread& thread : threads)
        thread.join();
    if (own)
        std::rethrow_exception(own);
    for (const std::exception_ptr& error : errors)
        if (error)
            std::rethrow_exception(error);
}

qint64 PieceBytes(qint64 total)
{
    const qint64 set = g_minPiece.load();
    const qint64 smallest = set > 0 ? set : kDefaultMinPiece;
    const int threads = ThreadCount();
    if (threads <= 1)
        return std::max<qint64>(total, 1);
    return std::max(smallest, total / (threads * 3) + 1);
}

void SetMinPieceBytes(qint64 bytes) { g_minPiece.store(std::max<qint64>(0, bytes)); }

std::vector<qint64> LineStartOffsets(const QString& fileName, qint64 size, qint64 pieceBytes, const char* lineEnd)
{
    std::vector<qint64> offsets{0};
    if (pieceBytes <= 0 || size <= pieceBytes) {
        offsets.push_back(size);
        return offsets;
    }
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return {};
    const qsizetype endSize = static_cast<qsizetype>(std::strlen(lineEnd));
    QByteArray block(kBlock, Qt::Uninitialized);
    for (qint64 nominal = pieceBytes; nominal < size; nominal += pieceBytes) {
        // A line end that begins before the nominal cut was already taken by the piece before.
        qint64 from = std::max(nominal, offsets.back());
        qint64 found = -1;
        while (found < 0 && from < size) {
            if (!file.seek(from))
                return {};
            const qint64 got = file.read(block.data(), block.size());
            if (got <= 0)
                return {};
            const QByteArrayView view(block.constData(), got);
            const qsizetype at = view.indexOf(QByteArrayView(lineEnd, endSize));
            if (at >= 0)
                found = from + at + endSize;
            else // the end may straddle two reads
                from += std::max<qint64>(1, got - (endSize - 1));
        }
        if (found < 0)
            break;
        if (found < size && found > offsets.back())
            offsets.push_back(found);
        nominal = std::max(nominal, found - pieceBytes); // a long line may carry the cut past several pieces
    }
    offsets.push_back(size);
    return offsets;
}

qint64 CountOccurrences(const QString& fileName, qint64 begin, qint64 end, const char* lineEnd)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered) || !file.seek(begin))
        return -1;
    const qsizetype endSize = static_cast<qsizetype>(std::strlen(lineEnd));
    const char last = lineEnd[endSize - 1];
    QByteArray block(kBlock + 1, Qt::Uninitialized);
    char before = 0; // the byte before the block, for an end split between two reads
    qint64 count = 0;
    for (qint64 pos = begin; pos < end;) {
        const qint64 got = file.read(block.data() + 1, std::min(kBlock, end - pos));
        if (got <= 0)
            return -1;
        block[0] = before;
        const char* data = block.constData() + 1;
        for (const char* p = data; (p = static_cast<const char*>(std::memchr(p, last, data + got - p))); ++p) {
            if (endSize == 1 || (p - data > 0 || pos > begin ? p[-1] == lineEnd[0] : false))
                ++count;
        }
        before = data[got - 1];
        pos += got;
    }
    return count;
}

} // namespace Parallel
