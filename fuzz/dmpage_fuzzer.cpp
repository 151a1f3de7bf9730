// The record file loading a filing of any bytes into the filing data module, as the verification run does,
// then every field of every record read back through the typed accessors. The same file is then loaded in
// pieces on several threads, which must give exactly what one pass gave, and once more in one pass by the
// same module, which must number its lines from 1 again. A file that is valid UTF-8 is also loaded as the
// verification run loads it after its pre-check, without checking each line, which must give the same.
#include "FuzzSupport.h"
#include "services/AppError.h"
#include "services/Parallel.h"
#include "verify/DmPage.h"

#include <QStringList>

namespace {

// Everything a load leaves behind: records, fields, findings and counts.
QStringList Loaded(TdmAllPages& dm, const QString& path, const char*& error, bool linesValidUtf8 = false)
{
    dm.FatalError = false;
    dm.FatalErrorMessage.clear();
    dm.FatalErrorCount = 0;
    dm.FMainBAN = QStringLiteral("12345675");
    dm.TxtExt = QStringLiteral(".X01");
    dm.sfX01.SetDataFileName(path);
    dm.Clear();
    QStringList state;
    try {
        dm.LoadFiling(linesValidUtf8);
    } catch (const EAppError& e) {
        state << QStringLiteral("raised ") + e.Text();
    }
    state << dm.FatalErrorMessage << QString::number(dm.FatalErrorCount) << QString::number(dm.sfX01.Count());
    for (TStructRecord* record :
         {&dm.srPageAD0, &dm.srPageAD1, &dm.srPageAD2, &dm.srPageAD2_bak, &dm.srGarbage, &dm.srErrorLoading}) {
        state << QString::number(record->RecNo());
        for (int i = 0; i < record->FieldCount(); ++i)
            state << record->FieldByIndex(i).AsString();
        int seen = 0;
        for (record->First(); !record->Eof(); record->Next()) {
            state << QString::fromUtf8(record->CurrentRecordBytes().toBase64());
            for (int i = 0; i < record->FieldCount(); ++i) {
                const TXField& field = record->FieldByIndex(i);
                state << field.AsString();
                (void)field.Text();
                (void)field.BeautifyStr();
                (void)field.AsNumber();
            }
            (void)record->FieldNameAndData();
            ++seen;
        }
        if (seen != record->Count())
            error = "the records walked differ from the record count";
        (void)record->ExistErrorDataType();
    }
    return state;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    X01Fuzz::Init();
    static TdmAllPages* const dm = new TdmAllPages(); // created once, like the program's
    const QString path = X01Fuzz::WriteScratchFile(QStringLiteral("12345675.X01"), X01Fuzz::Bytes(data, size));
    const char* error = nullptr;

    Parallel::SetThreadCount(1);
    const QStringList onePass = Loaded(*dm, path, error);

    // Pieces of 1 to 64 bytes, chosen by the input, so that cuts fall everywhere.
    Parallel::SetThreadCount(3);
    Parallel::SetMinPieceBytes(size > 0 ? 1 + data[size - 1] % 64 : 1);
    const QStringList inPieces = Loaded(*dm, path, error);
    Parallel::SetMinPieceBytes(0);
    if (inPieces != onePass)
        error = "a load in pieces differs from one pass";

    Parallel::SetThreadCount(1);
    if (Loaded(*dm, path, error) != onePass)
        error = "one pass after a load in pieces differs from one pass";

    if (X01Fuzz::Bytes(data, size).isValidUtf8()) {
        if (Loaded(*dm, path, error, true) != onePass)
            error = "a load of lines known to be UTF-8 differs from one pass";
        Parallel::SetThreadCount(3);
        Parallel::SetMinPieceBytes(size > 0 ? 1 + data[0] % 64 : 1);
        if (Loaded(*dm, path, error, true) != onePass)
            error = "a load in pieces of lines known to be UTF-8 differs from one pass";
        Parallel::SetMinPieceBytes(0);
        Parallel::SetThreadCount(1);
    }
    if (error)
        X01Fuzz::Fail(error);
    return 0;
}
