#pragma once
// The filing data module: the record file that reads a filing file, the page record sets its lines are
// routed into, the collectors, the error table, and the fatal format findings of the current run.
// Created once; the verification run and the printing console clear and refill it for every file.
#include "records/StructFile.h"
#include "records/StructRecord.h"
#include "services/FindingAt.h"
#include "services/Parallel.h"
#include "services/VerCtrls.h"

#include <QByteArrayView>
#include <QObject>
#include <QString>

class TdmAllPages : public QObject
{
public:
    explicit TdmAllPages(QObject* parent = nullptr);
    ~TdmAllPages() override;

    TStructFile sfX01;
    TStructRecord srGarbage, srErrorLoading, srPageAD1, srPageAD2_bak, srPageAD2, srPageAD0, srError;
    TVersionControl VersionControl1;

    QString ExecVersion, ServerVersion;
    bool FatalError = false;
    QString FatalErrorMessage;
    QList<TFindingAt> FatalErrorAt; // each line of FatalErrorMessage and the file's line it names
    int FatalErrorCount = 0;
    QString FMainBAN;
    QString TxtExt = QStringLiteral(".X01");

    // Empties the page record sets and the collectors; the error table and the fatal fields stay.
    void Clear();
    // Changes whenever the page record sets are emptied or loaded, so that a view of them can tell it is stale.
    quint64 Generation() const { return m_generation; }
    // Adds a line (ending in CR LF) to FatalErrorMessage, naming the file's line `lineNo` (-1: none).
    void AddFatalErrorLine(const QString& text, qint64 lineNo);
    void ClearFatalErrorLines()
    {
        FatalErrorMessage.clear();
        FatalErrorAt.clear();
    }
    // Deciphers FSource into FTmpSource with the tax registration number as password, reading exactly
    // `chosenSize` bytes when it is 0 or more. Raises EStreamError / EAppError on any failure of the
    // envelope, EFileFault when a file or folder is at fault; FTmpSource is not written then.
    void Decrypt001(const QString& FTmpSource, const QString& FSource, const QString& PWVan, qint64 chosenSize = -1);

    // Major version followed by the minor version in two digits: 115.0 gives "11500".
    static QString ComposeExecVersion(int major, int minor);

    // Findings of the loading check after which the reading stops.
    static constexpr int kMaxLoadingFindings = 70;

    // Loads sfX01's data file into the page record sets as sfX01.Execute() does, with the same records,
    // findings and counts; a large "|"-delimited file is loaded in pieces on several threads. Afterwards
    // sfX01 may be closed. Raises what Execute raises. linesValidUtf8: the whole file was proved valid UTF-8
    // (by the pre-check of this same copy), so its lines are not checked one by one.
    void LoadFiling(bool linesValidUtf8 = false);
    // How the last LoadFiling ran.
    Parallel::TSplitRun LoadRun;

private:
    struct TPieceModule
    {
    };
    // A module for one piece of a file: the record sets and the loading check, without the error table.
    TdmAllPages(TPieceModule, QObject* parent);
    void SetUpRecordSets();
    QList<TStructRecord*> PageRecordSets();
    // One pass and its reason when the pieces could differ from one pass; nothing is changed then.
    Parallel::TSplitRun LoadInPieces();
    void dmAllPagesCreate();
    void sfX01LoadingRecordWithBytes(int LineNo, const QByteArray& CurrentRecord, bool& AcceptRecord,
                                     bool& ForceTerminate);

    // FMainBAN's bytes when it is ASCII, for comparing every line's number without decoding it.
    QString m_banBytesOf;
    QByteArray m_banBytes;
    bool m_banAscii = false;
    bool m_banBytesKnown = false;
    quint64 m_generation = 0;
};

// Piece `index` (1-based) of a "|"-separated line, as a view of its bytes; empty when the line has
// fewer pieces.
QByteArrayView FilingLinePiece(QByteArrayView line, int index);

// Closes the record file and deletes a command's scratch copy of a filing, whatever way the command ends.
struct TScratchCopyGuard
{
    QString path;
    TdmAllPages& dm;
    ~TScratchCopyGuard();
};
