#include "FileRange.h"

#include <algorithm>

TFileRange::TFileRange(const QString& fileName, qint64 begin, qint64 end)
    : m_file(fileName), m_begin(begin), m_end(std::max(begin, end)), m_pos(begin)
{
}

bool TFileRange::Open()
{
    if (!m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered) || !m_file.seek(m_begin))
        return false;
    m_pos = m_begin;
    return open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

qint64 TFileRange::readData(char* data, qint64 maxSize)
{
    // 0 at the end of the range; a file that ends before it counts as a read failure.
    const qint64 wanted = std::min(maxSize, m_end - m_pos);
    if (wanted <= 0)
        return 0;
    const qint64 got = m_file.read(data, wanted);
    if (got <= 0)
        return -1;
    m_pos += got;
    return got;
}
