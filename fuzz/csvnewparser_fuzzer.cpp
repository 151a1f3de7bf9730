// The tax-office table reader on a file of any bytes, and its row accessors on what it read.
#include "FuzzSupport.h"
#include "services/CSVNewParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    X01Fuzz::Init();
    const QString path = X01Fuzz::WriteScratchFile(QStringLiteral("TaxAdd.csv"), X01Fuzz::Bytes(data, size));
    // A fresh parser for each encoding keeps rows of the first load out of the second.
    for (const TTextEncoding encoding : {TTextEncoding::Utf8, TTextEncoding::Ansi}) {
        TCSVNewParser parser;
        parser.loadFromFile(path, encoding, u',');
        const int rows = parser.RowCount();
        for (int i = 0; i < rows; ++i) {
            const std::optional<QStringList> row = parser.Row(i);
            // The empty case is tested first because row may only be dereferenced when it holds a
            // value.
            if (!row || parser.ColCount(i) != row->size())
                X01Fuzz::Fail("row and column count disagree");
        }
        // With 3 rows the valid indexes are 0 to 2, so Row(3) and Row(-1) must be empty and
        // ColCount(3) must be -1.
        if (parser.Row(rows) || parser.ColCount(rows) != -1 || parser.Row(-1))
            X01Fuzz::Fail("a row past the end was given");
        parser.removeAllDoubleQuote();
        if (parser.RowCount() != rows)
            X01Fuzz::Fail("removing quotes changed the row count");
    }
    return 0;
}
