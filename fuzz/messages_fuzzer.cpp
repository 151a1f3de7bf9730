// The message table's CSV reader on a file of any bytes (both readers, both encodings), then a lookup of
// every message with arguments, which runs the %-format insertion over the texts read.
#include "FuzzSupport.h"
#include "services/AppError.h"
#include "services/BrennickMessages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    X01Fuzz::Init();
    const QString path = X01Fuzz::WriteScratchFile(QStringLiteral("x01.csv"), X01Fuzz::Bytes(data, size));
    const QStringList args{QStringLiteral("12345675"), QStringLiteral("甲"), QString()};
    for (const TTextEncoding encoding : {TTextEncoding::Utf8, TTextEncoding::Ansi}) {
        for (const bool newReader : {false, true}) {
            TMessagesManager table;
            const bool loaded =
                newReader ? table.LoadFromNewCSVFile(path, encoding) : table.LoadFromCSVFile(path, encoding);
            if (!loaded)
                X01Fuzz::Fail("an existing file was not read");
            const TMessageItems& items = table.MsgItems();
            for (int i = 0; i < items.Count(); ++i) {
                const QString id = items.Items(i).MsgID();
                if (!items.Find(id))
                    X01Fuzz::Fail("a message read is not found under its ID");
                (void)table.GetMsg(id);
                (void)table.GetMsg(id, args);
                (void)FormatMessage(items.Items(i).Text(), {});
            }
        }
    }
    return 0;
}
