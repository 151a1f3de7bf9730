#include "Parallel.h"

#include <QFile>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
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

namespace {

// The worker threads, started when first needed and kept for the life of the process. Qt makes its data for a
// thread it did not start on the thread's first use of Qt, and in Qt 6 running out of memory there crashes
// the program; a thread started once, when the first parallel step of a run begins and little memory is in
// use, never goes through that again when a later step fills the memory.
class TWorkers
{
public:
    // Runs work() on up to `helpers` workers and on the calling thread, and waits until all have ended.
    void Run(int helpers, const std::function<void()>& work)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        std::exception_ptr own;
        if (!m_job) { // a step inside one that is on the workers, or beside it, runs alone
            Start(helpers, lock);
            m_job = &work;
            m_wanted = helpers;
            m_wake.notify_all();
            lock.unlock();
            try {
                work();
            } catch (...) {
                own = std::current_exception();
            }
            lock.lock();
            m_wanted = 0; // workers that come late find no job
            m_done.wait(lock, [this] { return m_running == 0; });
            m_job = nullptr;
        } else {
            lock.unlock();
            work();
        }
        if (own)
            std::rethrow_exception(own);
    }

private:
    void Start(int helpers, std::unique_lock<std::mutex>& lock)
    {
        while (m_alive < helpers && !m_noMore) {
            ++m_preparing;
            try {
                std::thread(&TWorkers::Loop, this).detach();
                ++m_alive;
            } catch (...) {
                --m_preparing;
                m_noMore = true; // no thread or no memory for one: the workers already there share the tasks
            }
        }
        // Each new worker prepares itself before it takes a job.
        m_ready.wait(lock, [this] { return m_preparing == 0; });
    }

    void Loop()
    {
        bool prepared = true;
        try {
            PrepareThread();
        } catch (...) {
            prepared = false;
        }
        std::unique_lock<std::mutex> lock(m_mutex);
        --m_preparing;
        if (!prepared) {
            --m_alive;
            m_noMore = true; // starting another would only meet the same shortage
        }
        m_ready.notify_all();
        if (!prepared)
            return;
        for (;;) {
            m_wake.wait(lock, [this] { return m_job && m_wanted > 0; });
            --m_wanted;
            ++m_running;
            const std::function<void()>& work = *m_job;
            lock.unlock();
            try {
                work();
            } catch (...) {
                // work() keeps the tasks' exceptions; only its preparation can throw, and it is prepared
            }
            lock.lock();
            if (--m_running == 0)
                m_done.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::condition_variable m_ready;
    const std::function<void()>* m_job = nullptr;
    int m_wanted = 0;
    int m_running = 0;
    int m_alive = 0;
    int m_preparing = 0;
    bool m_noMore = false;
};

// Never destroyed: the workers wait on it until the process ends.
TWorkers& Workers()
{
    static TWorkers* workers = new TWorkers;
    return *workers;
}

} // namespace

void For(int count, const std::function<void(int index)>& task)
{
    if (count <= 0)
        return;
    std::vector<std::exception_ptr> errors(count);
    std::atomic<int> next{0};
    const std::function<void()> work = [&] {
        PrepareThread();
        for (int i = next++; i < count; i = next++) {
            try {
                task(i);
            } catch (...) {
                errors[i] = std::current_exception();
            }
        }
    };
    const int helpers = std::min(ThreadCount(), count) - 1;
    if (helpers > 0)
        Workers().Run(helpers, work);
    else
        work();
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
    // With 4 threads and 120,000,005 bytes, 120,000,005 / 12 + 1 = 10,000,001 gives 12 pieces;
    // without the + 1 the remainder would make a thirteenth.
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
        // Stepping on by got - (endSize - 1) reads the last byte again for "\r\n", so an end whose
        // "\r" closes one block is found in the next.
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
        // A line end that closes the file adds no cut, or the last piece would be empty.
        if (found < size && found > offsets.back())
            offsets.push_back(found);
        // With pieces of 100 and a line end found at 350, nominal becomes 250 here and the loop's
        // step makes it 350.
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
    // The scan looks for the last character and then back one byte, which covers ends of one or
    // two characters. The first byte of the range has no known predecessor, so it cannot complete
    // a two-character end.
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
