// The record file loading a filing of any bytes into the filing data module, as the verification run does,
// then every field of every record read back through the typed accessors.
#include "FuzzSupport.h"
#include "services/AppError.h"
#include "verify/DmPage.h"

namespace {

void ReadBack(TStructRecord& record)
{
    int seen = 0;
    for (record.First(); !record.Eof(); record.Next()) {
        for (int i = 0; i < record.FieldCount(); ++i) {
            const TXField& field = record.FieldByIndex(i);
            (void)field.AsString();
            (void)field.Text();
            (void)field.BeautifyStr();
            (void)field.AsNumber();
        }
        (void)record.FieldNameAndData();
        ++seen;
    }
    if (seen != record.Count())
        X01Fuzz::Fail("the records walked differ from the record count");
    (void)record.ExistErrorDataType();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    X01Fuzz::Init();
    static TdmAllPages* const dm = new TdmAllPages(); // created once, like the program's
    const QString path = X01Fuzz::WriteScratchFile(QStringLiteral("12345675.X01"), X01Fuzz::Bytes(data, size));
    dm->FatalError = false;
    dm->FatalErrorMessage.clear();
    dm->FatalErrorCount = 0;
    dm->FMainBAN = QStringLiteral("12345675");
    dm->TxtExt = QStringLiteral(".X01");
    dm->sfX01.SetDataFileName(path);
    dm->Clear();
    try {
        dm->sfX01.Execute();
    } catch (const EAppError&) {
        return 0; // a file that cannot be read is reported to the user
    }
    for (TStructRecord* record : {&dm->srPageAD0, &dm->srPageAD1, &dm->srPageAD2, &dm->srGarbage, &dm->srErrorLoading})
        ReadBack(*record);
    return 0;
}
