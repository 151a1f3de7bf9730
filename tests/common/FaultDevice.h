#pragma once
// A device that fails part-way, as a disk that fills up or a medium that stops answering: a QBuffer or a QFile
// whose reads, or writes, fail once a given number of bytes has passed. The call that reaches the limit is cut
// short to it, as a disk takes what still fits; every later one fails. The system's error is set as a file's
// write sets it (it writes on to the failing call), and for a failed read.
#include <QBuffer>
#include <QFile>
#include <QIODevice>
#include <algorithm>
#include <cerrno>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#undef RegCreateKey
#endif

template <typename Device> class TFailingAfter : public Device
{
public:
    using Device::Device;

    // A negative count: that side never fails.
    void FailReadsAfter(qint64 bytes) { m_readLimit = bytes; }
    void FailWritesAfter(qint64 bytes) { m_writeLimit = bytes; }
    qint64 BytesRead() const { return m_read; }
    qint64 BytesWritten() const { return m_written; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        if (m_readLimit >= 0) {
            char next = 0;
            if (m_read >= m_readLimit) // at the end of the data there is nothing to fail
                return maxSize > 0 && Device::readData(&next, 1) > 0 ? fail(EIO, "Input/output error") : 0;
            maxSize = std::min(maxSize, m_readLimit - m_read);
        }
        const qint64 got = Device::readData(data, maxSize);
        m_read += std::max<qint64>(got, 0);
        return got;
    }

    qint64 writeData(const char* data, qint64 size) override
    {
        if (m_writeLimit >= 0) {
            if (m_written >= m_writeLimit)
                return fail(ENOSPC, "No space left on device");
            if (size > m_writeLimit - m_written) {
                size = m_writeLimit - m_written;
                fail(ENOSPC, "No space left on device");
            }
        }
        const qint64 put = Device::writeData(data, size);
        m_written += std::max<qint64>(put, 0);
        return put;
    }

private:
    qint64 fail(int code, const char* text)
    {
#ifdef Q_OS_WIN
        SetLastError(code == ENOSPC ? ERROR_DISK_FULL : ERROR_READ_FAULT);
#endif
        errno = code;
        this->setErrorString(QString::fromLatin1(text));
        return -1;
    }

    qint64 m_readLimit = -1;
    qint64 m_writeLimit = -1;
    qint64 m_read = 0;
    qint64 m_written = 0;
};

using TFailingBuffer = TFailingAfter<QBuffer>;
using TFailingFile = TFailingAfter<QFile>;

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>

// While it lives, this process cannot make a regular file longer than `bytes`: a write past it fails with EFBIG
// (SIGXFSZ is ignored meanwhile), as on a full disk, for any user and on any file system. Only the soft limit is
// lowered, so the old one comes back.
class TFileSizeLimit
{
public:
    explicit TFileSizeLimit(qint64 bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_before);
        struct sigaction ignore
        {
        };
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGXFSZ, &ignore, &m_action);
        rlimit lowered = m_before;
        lowered.rlim_cur = rlim_t(bytes);
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~TFileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_before);
        sigaction(SIGXFSZ, &m_action, nullptr);
    }
    TFileSizeLimit(const TFileSizeLimit&) = delete;
    TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

private:
    rlimit m_before{};
    struct sigaction m_action
    {
    };
};
#endif
