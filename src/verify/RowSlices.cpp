#include "RowSlices.h"

#include "records/StructFile.h"
#include "records/StructRecord.h"
#include "services/Parallel.h"

namespace RowSlices {

int Count(const TStructRecord& rows)
{
    if (Parallel::ThreadCount() == 1 || rows.Count() <= kRows)
        return 1;
    return (rows.Count() + kRows - 1) / kRows;
}

Parallel::TSplitRun Walk(TStructRecord& rows, const std::function<void(int index, TStructRecord& slice)>& walk)
{
    const int count = Count(rows);
    if (count == 1) {
        walk(0, rows);
        return Parallel::TSplitRun::Single(Parallel::ThreadCount() == 1 ? Parallel::TOnePass::OneThread
                                                                        : Parallel::TOnePass::OnePiece);
    }
    Parallel::For(count, [&](int index) {
        // Made on the walking thread: taking a slice's share of the records is work too.
        const std::unique_ptr<TStructRecord> slice = rows.Slice(index * kRows, kRows);
        walk(index, *slice);
    });
    // With more than one row, Next() past the last one leaves the set as Last() does.
    rows.Last();
    return Parallel::TSplitRun::InParts(count);
}

} // namespace RowSlices
