#pragma once
// A folder that takes only a few more bytes, so that the write-error branches are reached for real: a small tmpfs
// mounted on it when the test may mount one (root on Linux), which fails with a full disk; else a file size limit
// (RLIMIT_FSIZE, on the test process for a moment or on a child), which fails every write past N bytes.
#include <QDir>
#include <QFile>
#include <QString>
#include <functional>
#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#endif

class TFullFolder
{
public:
    TFullFolder() = default;
    TFullFolder(const TFullFolder&) = delete;
    TFullFolder& operator=(const TFullFolder&) = delete;
    ~TFullFolder() { Unmount(); }

    // Mounts a file system of `total` bytes on `folder` (made when missing). False when this test may not mount.
    bool Mount(const QString& folder, qint64 total)
    {
#ifdef Q_OS_LINUX
        if (!QDir().mkpath(folder))
            return false;
        const QByteArray options = "size=" + QByteArray::number(total) + ",mode=0755";
        if (::mount("x01full", QFile::encodeName(folder).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                    options.constData()) != 0)
            return false;
        m_folder = folder;
        return true;
#else
        Q_UNUSED(folder);
        Q_UNUSED(total);
        return false;
#endif
    }

    void Unmount()
    {
#ifdef Q_OS_LINUX
        if (!m_folder.isEmpty())
            ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
#endif
        m_folder.clear();
    }

    // Fills the mounted file system with a file of its own until about `free` bytes are left (whole pages).
    bool LeaveFree(qint64 free)
    {
#ifdef Q_OS_LINUX
        struct statvfs info
        {
        };
        if (m_folder.isEmpty() || ::statvfs(QFile::encodeName(m_folder).constData(), &info) != 0)
            return false;
        const qint64 available = qint64(info.f_bavail) * qint64(info.f_frsize);
        if (available < free)
            return false;
        QFile fill(m_folder + QStringLiteral("/.fill"));
        if (!fill.open(QIODevice::WriteOnly | QIODevice::Append))
            return false;
        const QByteArray block(64 * 1024, 'f');
        for (qint64 left = available - free; left > 0;) {
            const qint64 n = fill.write(block.constData(), std::min<qint64>(left, block.size()));
            if (n <= 0)
                return false;
            left -= n;
        }
        return fill.flush();
#else
        Q_UNUSED(free);
        return false;
#endif
    }

    bool Mounted() const { return !m_folder.isEmpty(); }
    // The cause the program must name for this folder.
    static QString DiskFullCause() { return QStringLiteral("磁碟空間不足"); }
    static QString SizeLimitCause() { return QStringLiteral("檔案大小超過系統限制"); }

private:
    QString m_folder;
};

#ifdef Q_OS_LINUX
// For QProcess::setChildProcessModifier: every write past `bytes` in any file fails (EFBIG), for root as for anyone.
inline std::function<void()> ChildFileSizeLimit(qint64 bytes)
{
    return [bytes] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{rlim_t(bytes), rlim_t(bytes)};
        setrlimit(RLIMIT_FSIZE, &limit);
    };
}

// The same on this process while the object lives: the soft limit only, so that it can be raised again.
class TFileSizeLimit
{
public:
    explicit TFileSizeLimit(qint64 bytes)
    {
        m_signal = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_before);
        const rlimit limit{rlim_t(bytes), m_before.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~TFileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_before);
        std::signal(SIGXFSZ, m_signal);
    }
    TFileSizeLimit(const TFileSizeLimit&) = delete;
    TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

private:
    rlimit m_before{};
    void (*m_signal)(int) = nullptr;
};
#else
// No file size limit here: the tests that need one skip before they use it.
inline std::function<void()> ChildFileSizeLimit(qint64) { return {}; }
#endif
