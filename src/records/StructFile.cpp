/*
 * Reads a data file in chunks, cuts it into lines or fixed-length records and passes each on to
 * the linked record sets. Execute opens the file and calls Next until Eof. Each Next cuts one
 * record from the read buffer, lets the loading event accept or refuse it, and offers an accepted
 * one to the linked sets in turn. The accepted and refused counts together give the line number,
 * so they must stay untouched during a run. A piece reads only its own byte range, and JoinPiece
 * then adds its counts to another file's.
 */
#include "StructFile.h"

#include "services/AppError.h"

#include <QFileInfo>
#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace {

constexpr qint64 kReadChunk = 1 << 20;

QString MessageOf(const std::exception& error)
{
    if (const auto* appError = dynamic_cast<const EAppError*>(&error))
        return appError->Text();
    return QString::fromUtf8(error.what());
}

} // namespace

TStructFile::TStructFile(QObject* parent) : QObject(parent) {}

TStructFile::~TStructFile()
{
    Close();
    // The list is emptied before the back pointers are cleared, and a record that already points
    // to another file keeps that link.
    const QList<TStructRecord*> linked = FFeedBack;
    FFeedBack.clear();
    for (TStructRecord* record : linked)
        if (record->FStructFile == this)
            record->FStructFile = nullptr;
}

void TStructFile::SetActive(bool value)
{
    if (value == FActive)
        return;
    if (value)
        Open();
    else
        Close();
}

void TStructFile::Open()
{
    if (FActive)
        Close();
    FStopLoadingRecord = false;
    // Lines are numbered from the start of this reading, also after counts were joined from pieces.
    FCount = 0;
    FSkipCount = 0;
    // A missing file is no error: the object stays inactive, so Execute reads nothing and still
    // returns true.
    if (!QFileInfo(FFileName).isFile())
        return;
    FFileStream.setFileName(FFileName);
    if (!FFileStream.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw EAppError(QStringLiteral("Cannot open file \"%1\". %2").arg(FFileName, FFileStream.errorString()));
    m_buffer.clear();
    m_bufferPos = 0;
    // FActive is still false here, so Open and SetActive would not close the stream later; it has
    // to be closed before the throw.
    if (m_isPiece && !FFileStream.seek(m_pieceBegin)) {
        FFileStream.close();
        throw EAppError(QStringLiteral("Cannot open file \"%1\". %2").arg(FFileName, FFileStream.errorString()));
    }
    FActive = true;
}

void TStructFile::Close()
{
    FStopLoadingRecord = false;
    FCount = 0;
    FSkipCount = 0;
    FFileStream.close();
    m_buffer = QByteArray();
    m_bufferPos = 0;
    FActive = false;
}

void TStructFile::SetDataFileName(const QString& fileName)
{
    if (fileName == FFileName)
        return;
    if (FActive)
        Close();
    FFileName = fileName;
    m_linesValid = false;
}

void TStructFile::AddFeedBack(TStructRecord* structRecord)
{
    if (!structRecord || FFeedBack.contains(structRecord))
        return;
    FFeedBack.append(structRecord);
    // The record is already in the list at this point, so a call back into AddFeedBack ends at the
    // check above instead of recursing.
    if (structRecord->FStructFile != this)
        structRecord->SetStructFile(this);
}

void TStructFile::DelFeedBack(TStructRecord* structRecord)
{
    FFeedBack.removeAll(structRecord);
    if (structRecord && structRecord->FStructFile == this)
        structRecord->FStructFile = nullptr;
}

void TStructFile::SetPiece(qint64 begin, qint64 end, int firstLineNo, bool pipeDelimited)
{
    if (FActive)
        Close();
    m_isPiece = true;
    m_pieceBegin = begin;
    m_pieceEnd = end;
    m_lineBase = firstLineNo - 1;
    m_piecePipe = pipeDelimited;
}

void TStructFile::JoinPiece(const TStructFile& piece)
{
    // Close zeroes the counts, so only a file that is already inactive, such as a piece after
    // Execute, keeps its own counts in the sum.
    if (FActive)
        Close();
    FCount += piece.FCount;
    FSkipCount += piece.FSkipCount;
    // A piece without accepted lines has no newer current record to hand over.
    if (piece.FCount > 0)
        FCurrentRecordBytes = piece.FCurrentRecordBytes;
    m_pipe = piece.m_pipe;
}

bool TStructFile::Eof() const
{
    // The stream runs ahead of the lines by what is buffered, so the end is reached only once the
    // buffer is used up too.
    return !FActive ||
           (m_bufferPos >= m_buffer.size() && (FFileStream.atEnd() || (m_isPiece && FFileStream.pos() >= m_pieceEnd)));
}

bool TStructFile::FillBuffer()
{
    // Moving the unread bytes to the front makes earlier views and offsets into the buffer
    // invalid; callers must count from m_bufferPos again.
    if (m_bufferPos > 0) {
        m_buffer.remove(0, m_bufferPos);
        m_bufferPos = 0;
    }
    const qsizetype had = m_buffer.size();
    // A piece of 2.5 MiB is read as 1, 1 and 0.5 MiB; after that wanted is 0 and the piece counts
    // as ended, even if the file goes on.
    const qint64 wanted = m_isPiece ? std::clamp<qint64>(m_pieceEnd - FFileStream.pos(), 0, kReadChunk) : kReadChunk;
    if (wanted == 0)
        return false;
    m_buffer.resize(had + wanted);
    const qint64 got = FFileStream.read(m_buffer.data() + had, wanted);
    if (got < 0) {
        m_buffer.resize(had);
        throw EAppError(FFileStream.errorString());
    }
    m_buffer.resize(had + got);
    return got > 0;
}

QByteArrayView TStructFile::ReadRecordBytes()
{
    if (FFileMode == fmFixedLength) {
        // A record length below 1 would never advance; the rest of the file is then one record.
        const qsizetype wanted = FRecordLength > 0 ? FRecordLength : std::numeric_limits<qsizetype>::max();
        while (m_buffer.size() - m_bufferPos < wanted && FillBuffer()) {
        }
        const qsizetype take = std::min(wanted, m_buffer.size() - m_bufferPos);
        const QByteArrayView record = QByteArrayView(m_buffer).sliced(m_bufferPos, take);
        m_bufferPos += take;
        return record;
    }

    const qsizetype lineEndSize = m_lineEnd == 1 ? 1 : 2;
    qsizetype searchFrom = m_bufferPos;
    for (;;) {
        // Every line end holds an LF; with CR LF ends an LF without a CR before it belongs to the line.
        const char* data = m_buffer.constData();
        qsizetype found = -1;
        for (qsizetype from = searchFrom; from < m_buffer.size();) {
            const auto* lf = static_cast<const char*>(std::memchr(data + from, '\n', m_buffer.size() - from));
            if (!lf)
                break;
            const qsizetype at = lf - data;
            if (lineEndSize == 1) {
                found = at;
                break;
            }
            // An LF at the first unread byte has no CR within this record, and the byte before it
            // must not be looked at. In "A\nB\r\n" the LF at 1 is passed over and the one at 4
            // ends the line "A\nB"; reading resumes at 5.
            if (at > m_bufferPos && data[at - 1] == '\r') {
                found = at - 1;
                break;
            }
            from = at + 1;
        }
        if (found >= 0) {
            const QByteArrayView line = QByteArrayView(m_buffer).sliced(m_bufferPos, found - m_bufferPos);
            m_bufferPos = found + lineEndSize;
            return line;
        }
        // Search again from the last byte: it may be the CR of a CR LF split between two reads.
        const qsizetype scanned = std::max<qsizetype>(0, m_buffer.size() - m_bufferPos - (lineEndSize - 1));
        if (!FillBuffer()) {
            // A last line without a line end is delivered whole.
            const QByteArrayView line = QByteArrayView(m_buffer).sliced(m_bufferPos);
            m_bufferPos = m_buffer.size();
            return line;
        }
        // The offset is relative because FillBuffer has just shifted the buffer: with 100 unread
        // bytes and CR LF ends, the search resumes at 99.
        searchFrom = m_bufferPos + scanned;
    }
}

void TStructFile::ReadNextLine()
{
    FValidRecord = true;
    if (!FActive)
        return;
    // Each line is copied into the same buffer, and kept as the current record by trading buffers with it, so
    // that a file's lines take no allocation each.
    const QByteArrayView bytes = ReadRecordBytes();
    // If someone still shares the last line's data, a fresh array spares resize from copying bytes
    // about to be overwritten.
    if (!m_line.isDetached())
        m_line = QByteArray();
    m_line.resize(bytes.size());
    if (!bytes.isEmpty())
        std::memcpy(m_line.data(), bytes.data(), static_cast<std::size_t>(bytes.size()));
    // Neither counter includes this line yet, hence the + 1; OfferCurrentRecord runs after the
    // increment and does without it.
    DoLoadingRecord(m_lineBase + FCount + FSkipCount + 1, m_line);
    if (FValidRecord) {
        // A refused line is not swapped in, so the current record stays the last accepted one.
        std::swap(FCurrentRecordBytes, m_line);
        ++FCount;
    } else {
        ++FSkipCount;
    }
}

void TStructFile::DoLoadingRecord(int LineNo, const QByteArray& Bytes)
{
    bool forceTerminate = false;
    bool acceptRecord = FValidRecord;
    if (OnLoadingRecordWithBytes)
        OnLoadingRecordWithBytes(this, LineNo, Bytes, acceptRecord, forceTerminate);
    FValidRecord = acceptRecord;
    if (FLoadingErrorData && !acceptRecord)
        FLoadingErrorData->AddGarbageData(LineNo, Bytes, m_pipe);
    if (forceTerminate)
        FStopLoadingRecord = true;
}

void TStructFile::Next()
{
    if (!FActive)
        return;
    try {
        ReadNextLine();
        // The line that asked to stop is not offered, even if accepted, and Close ends Execute's
        // loop by clearing FActive.
        if (FStopLoadingRecord) {
            Close();
            return;
        }
        OfferCurrentRecord();
    } catch (const EAppError&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw; // the machine's fault, not the line's
    } catch (const std::exception& error) {
        throw EAppError(MessageOf(error));
    }
}

void TStructFile::OfferCurrentRecord()
{
    const int lineNo = m_lineBase + FCount + FSkipCount;
    if (OnDataBytesScroll)
        OnDataBytesScroll(this, lineNo, FCurrentRecordBytes);
    if (!FValidRecord)
        return;
    bool leakedData = true;
    const QList<TStructRecord*> linked = FFeedBack; // a handler may link or unlink record sets
    const QByteArray line = FCurrentRecordBytes;
    for (TStructRecord* record : linked)
        record->FetchData(lineNo, line, leakedData, m_pipe);
    // The flag passes through all linked sets; still being true means none of them took the line.
    if (leakedData && FLeakedData)
        FLeakedData->AddGarbageData(lineNo, line, m_pipe);
}

bool TStructFile::Execute()
{
    try {
        // A whole file leaves the decision pending for its first added record; a piece starts with
        // it already made.
        m_pipe.PipeCheckPending = !m_isPiece;
        m_pipe.PipeDelimitedData = m_isPiece && m_piecePipe;
        m_pipe.LinesValidUtf8 = m_linesValid;
        if (FActive)
            Close();
        Open();
        while (FActive && !Eof())
            Next();
        if (m_isPiece) {
            // Its counts are joined later; the stream and read buffer are not needed for that.
            FFileStream.close();
            m_buffer = QByteArray();
            m_bufferPos = 0;
            FActive = false;
        }
        return true;
    } catch (const std::bad_alloc&) {
        throw; // the file is not at fault
    } catch (const std::exception& error) {
        // The cause comes first, then a CR and the sentence with the file name.
        throw EAppError(MessageOf(error) + u'\r' + QStringLiteral("批次載入資料檔:%1有誤").arg(FFileName));
    }
}
