#pragma once
// The record file: reads a data file line by line and offers every line, as raw bytes, to the record
// sets linked to it; lines nobody takes go to LeakedRecord, lines the loading event refuses go to
// LoadingErrorRecord. It links to the record sets and collectors but owns none of them.
#include "PipeCheck.h"
#include "StructRecord.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

enum TFileMode { fmReadLine, fmFixedLength };

using TLoadingRecordWithBytesEvent = std::function<void(QObject* Sender, int LineNo, const QByteArray& CurrentRecord,
                                                        bool& AcceptRecord, bool& ForceTerminate)>;
using TDataBytesScrollEvent = std::function<void(QObject* Sender, int LineNo, const QByteArray& CurrentRecord)>;

class TStructFile : public QObject
{
public:
    explicit TStructFile(QObject* parent = nullptr);
    ~TStructFile() override;

    // Events
    TLoadingRecordWithBytesEvent OnLoadingRecordWithBytes;
    TDataBytesScrollEvent OnDataBytesScroll;

    // Loads the whole data file; raises EAppError with the cause and the file name.
    bool Execute();

    void Open();
    void Close();
    bool Active() const { return FActive; }
    void SetActive(bool value);

    const QString& DataFileName() const { return FFileName; }
    void SetDataFileName(const QString& fileName);
    TFileMode FileReadMode() const { return FFileMode; }
    void SetFileReadMode(TFileMode mode) { FFileMode = mode; }
    int FileRecordLength() const { return FRecordLength; }
    void SetFileRecordLength(int length) { FRecordLength = length; }
    int MinRecordLength() const { return FMinLength; }
    void SetMinRecordLength(int length) { FMinLength = length; }
    // 2: lines end with CR LF (the default); 1: lines end with LF.
    int StructLineEnd() const { return m_lineEnd; }
    void SetStructLineEnd(int lineEnd) { m_lineEnd = lineEnd == 1 ? 1 : 2; }

    void AddFeedBack(TStructRecord* structRecord);
    void DelFeedBack(TStructRecord* structRecord);
    const QList<TStructRecord*>& LinkRecord() const { return FFeedBack; }
    TStructRecord* LeakedRecord() const { return FLeakedData.data(); }
    void SetLeakedRecord(TStructRecord* record) { FLeakedData = record; }
    TStructRecord* LoadingErrorRecord() const { return FLoadingErrorData.data(); }
    void SetLoadingErrorRecord(TStructRecord* record) { FLoadingErrorData = record; }

    int Count() const { return FCount; }
    const QByteArray& CurrentRecordBytes() const { return FCurrentRecordBytes; }
    // True when no unread byte is left (or no file is open).
    bool Eof() const;
    bool Bof() const { return true; }

    // Forward reading: only Next moves (it reads the next line).
    void First() {}
    void Next();
    void Prior() {}
    void Last() {}

    // Whether every line of the data file is known to be valid UTF-8 (a check of the whole file proved it),
    // which spares the record sets their own check of each line. Reset when the file name changes.
    bool LinesValidUtf8() const { return m_linesValid; }
    void SetLinesValidUtf8(bool valid) { m_linesValid = valid; }

    // The "|"-delimited decision of the current run, shared by every record set it feeds.
    TPipeCheck& PipeCheck() { return m_pipe; }

    // For loading a file in pieces: Execute reads only bytes [begin, end) of the data file, which must start
    // right after a line end, numbers its lines from firstLineNo, and takes the given "|" decision (the
    // file's first line made it) instead of making its own.
    void SetPiece(qint64 begin, qint64 end, int firstLineNo, bool pipeDelimited);
    // Adds the lines of a piece that was loaded after this file's lines and takes its decision; the file is
    // left closed.
    void JoinPiece(const TStructFile& piece);

private:
    friend class TStructRecord;

    bool FillBuffer();
    // The next record, valid until the next read.
    QByteArrayView ReadRecordBytes();
    void ReadNextLine();
    void DoLoadingRecord(int LineNo, const QByteArray& Bytes);
    void OfferCurrentRecord();

    bool FActive = false;
    int FCount = 0;
    int FSkipCount = 0;
    QList<TStructRecord*> FFeedBack;
    QFile FFileStream;
    TFileMode FFileMode = fmReadLine;
    QString FFileName;
    QPointer<TStructRecord> FLeakedData;
    QPointer<TStructRecord> FLoadingErrorData;
    int FMinLength = 0;
    int FRecordLength = 0;
    bool FStopLoadingRecord = false;
    bool FValidRecord = true;
    QByteArray FCurrentRecordBytes;
    QByteArray m_line; // the line being read

    int m_lineEnd = 2;
    bool m_linesValid = false;
    bool m_isPiece = false;
    qint64 m_pieceBegin = 0;
    qint64 m_pieceEnd = 0;
    int m_lineBase = 0; // lines before the piece
    bool m_piecePipe = false;
    QByteArray m_buffer; // read ahead from the stream; bytes before m_bufferPos are consumed
    qsizetype m_bufferPos = 0;
    TPipeCheck m_pipe;
};
