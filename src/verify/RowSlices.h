#pragma once
// Walking the rows of a large record set in slices on several threads. Every slice is a set of its own
// over a run of the rows, with fields of its own, so the walks share nothing but the stored bytes.
#include "services/Parallel.h"

#include <functional>

class TStructRecord;

namespace RowSlices {

// Rows of one slice: enough to outweigh making the slice, few enough to keep every thread busy.
constexpr int kRows = 4096;

// The number of slices `rows` is walked in; 1 with one thread or at most one slice's rows.
int Count(const TStructRecord& rows);

// Calls walk(index, slice) for each of the Count(rows) slices, on several threads, waits for all and
// rethrows the exception of the lowest slice; then leaves `rows` as a walk from First() until Eof does:
// the cursor and the fields on the last row, Eof, not Bof. A set of one slice is walked itself, as
// walk(0, rows). Nothing else may change `rows` meanwhile. Tells how the rows were walked.
Parallel::TSplitRun Walk(TStructRecord& rows, const std::function<void(int index, TStructRecord& slice)>& walk);

} // namespace RowSlices
