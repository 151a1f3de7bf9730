#pragma once
// Bytes [begin, end) of a file read as a device of its own, so that the pieces of one file can be read on
// several threads without holding a piece in memory.
#include <QFile>
#include <QIODevice>

class TFileRange : public QIODevice
{
public:
    TFileRange(const QString& fileName, qint64 begin, qint64 end);
    // False when the file cannot be opened or positioned. Reading gives 0 at the end of the range and fails
    // when the file ends before it.
    bool Open();
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QFile m_file;
    qint64 m_begin;
    qint64 m_end;
    qint64 m_pos;
};
