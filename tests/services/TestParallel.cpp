#include "services/AppError.h"
#include "services/Parallel.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#ifdef Q_OS_LINUX
#include <unistd.h>
#endif

class TestParallel : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    int m_files = 0;

    QString Write(const QByteArray& content)
    {
        const QString path = m_dir.filePath(QString::number(++m_files));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

private slots:
    void cleanup() { Parallel::SetThreadCount(0); }

    void runsEveryTaskOnce_data()
    {
        QTest::addColumn<int>("threads");
        QTest::addColumn<int>("tasks");
        QTest::newRow("one thread") << 1 << 50;
        QTest::newRow("more threads than tasks") << 8 << 3;
        QTest::newRow("many tasks") << 4 << 1000;
        QTest::newRow("no task") << 4 << 0;
    }
    void runsEveryTaskOnce()
    {
        QFETCH(int, threads);
        QFETCH(int, tasks);
        Parallel::SetThreadCount(threads);
        std::vector<std::atomic<int>> runs(tasks);
        std::mutex lock;
        std::set<std::thread::id> seen;
        Parallel::For(tasks, [&](int i) {
            ++runs[i];
            std::lock_guard guard(lock);
            seen.insert(std::this_thread::get_id());
        });
        for (int i = 0; i < tasks; ++i)
            QCOMPARE(runs[i].load(), 1);
        QVERIFY(int(seen.size()) <= std::max(1, std::min(threads, tasks)));
        if (threads == 1)
            QCOMPARE(seen.count(std::this_thread::get_id()), size_t(tasks > 0));
    }

    void keepsItsWorkers()
    {
#ifdef Q_OS_LINUX
        // Qt crashes when it runs out of memory while it takes on a new thread, so the steps of a run reuse
        // the threads the first step started instead of starting threads of their own: the system's thread
        // ids stay those of the calling thread and three workers.
        Parallel::SetThreadCount(4);
        std::mutex lock;
        std::set<pid_t> seen;
        for (int step = 0; step < 20; ++step)
            Parallel::For(8, [&](int) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1)); // every thread gets a task
                std::lock_guard guard(lock);
                seen.insert(gettid());
            });
        QVERIFY2(seen.size() <= 4, qPrintable(QString::number(seen.size())));
        // A step inside a step runs on its own thread, and still runs every task.
        std::atomic<int> inner{0};
        Parallel::For(4, [&](int) { Parallel::For(5, [&](int) { ++inner; }); });
        QCOMPARE(inner.load(), 20);
#else
        QSKIP("thread ids are read the Linux way");
#endif
    }

    void rethrowsTheLowestFailure()
    {
        Parallel::SetThreadCount(4);
        std::atomic<int> ran{0};
        try {
            Parallel::For(40, [&](int i) {
                ++ran;
                if (i == 7 || i == 3 || i == 30)
                    throw EAppError(QString::number(i));
            });
            QFAIL("no exception");
        } catch (const EAppError& e) {
            QCOMPARE(e.Text(), QStringLiteral("3"));
        }
        QCOMPARE(ran.load(), 40); // the others still ran
    }

    void cutsAfterLineEnds_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<qint64>("pieceBytes");
        QTest::addColumn<QByteArray>("lineEnd");
        QTest::addColumn<QList<qint64>>("expected");
        QTest::newRow("crlf") << QByteArray("ab\r\ncd\r\nef\r\ngh") << qint64(3) << QByteArray("\r\n")
                              << QList<qint64>{0, 8, 12, 14};
        QTest::newRow("lone LF is no crlf end")
            << QByteArray("ab\ncd\nef\r\ngh") << qint64(2) << QByteArray("\r\n") << QList<qint64>{0, 10, 12};
        QTest::newRow("lf") << QByteArray("ab\ncd\nef\n") << qint64(2) << QByteArray("\n") << QList<qint64>{0, 3, 6, 9};
        QTest::newRow("no line end") << QByteArray("abcdefgh") << qint64(2) << QByteArray("\r\n")
                                     << QList<qint64>{0, 8};
        QTest::newRow("one piece") << QByteArray("ab\r\ncd") << qint64(100) << QByteArray("\r\n")
                                   << QList<qint64>{0, 6};
        QTest::newRow("end at the cut") << QByteArray("a\r\nb\r\nc") << qint64(1) << QByteArray("\r\n")
                                        << QList<qint64>{0, 3, 6, 7};
        QTest::newRow("long line spans cuts")
            << QByteArray("abcdefghij\r\nk\r\nl") << qint64(2) << QByteArray("\r\n") << QList<qint64>{0, 12, 15, 16};
    }
    void cutsAfterLineEnds()
    {
        QFETCH(QByteArray, content);
        QFETCH(qint64, pieceBytes);
        QFETCH(QByteArray, lineEnd);
        QFETCH(QList<qint64>, expected);
        const QString path = Write(content);
        const std::vector<qint64> offsets =
            Parallel::LineStartOffsets(path, content.size(), pieceBytes, lineEnd.constData());
        QCOMPARE(QList<qint64>(offsets.begin(), offsets.end()), expected);
        qint64 total = 0;
        for (size_t i = 0; i + 1 < offsets.size(); ++i)
            total += Parallel::CountOccurrences(path, offsets[i], offsets[i + 1], lineEnd.constData());
        QCOMPARE(total, qint64(content.count(lineEnd)));
    }

    void countsEndsAcrossReadBlocks()
    {
        // CR at the end of one 1 MiB read, LF at the start of the next.
        QByteArray content((1 << 20) - 1, 'x');
        content += "\r\nyy\r\n";
        const QString path = Write(content);
        QCOMPARE(Parallel::CountOccurrences(path, 0, content.size(), "\r\n"), qint64(2));
        const std::vector<qint64> offsets = Parallel::LineStartOffsets(path, content.size(), 1000, "\r\n");
        QCOMPARE(QList<qint64>(offsets.begin(), offsets.end()), (QList<qint64>{0, (1 << 20) + 1, content.size()}));
        QCOMPARE(Parallel::CountOccurrences(path + QStringLiteral(".missing"), 0, 1, "\n"), qint64(-1));
    }
};

QTEST_GUILESS_MAIN(TestParallel)
#include "TestParallel.moc"
