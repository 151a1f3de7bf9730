#pragma once
// Spreads the work on a large filing over the machine's cores: tasks run on worker threads, and files are
// cut into pieces that start right after a line end, so that each piece can be read on its own.
#include <QString>
#include <QtGlobal>
#include <functional>
#include <vector>

namespace Parallel {

// Why work that can be split over threads ran in one pass.
enum class TOnePass {
    None,            // split: it ran in pieces or slices
    OneThread,       // one thread
    OnePiece,        // too small to cut
    NotLineMode,     // records of fixed length
    NotDelimited,    // the first line is not "|"-delimited
    FindingsLimit,   // the findings reach the limit after which one pass stops
    PieceFailed,     // a piece raised an error or could not be read
    NotUtf8,         // a piece is not UTF-8
    DocumentDiffers, // the document's copy for the threads differs from it
};
const char* OnePassText(TOnePass reason);

// How a job that can be split ran: the pieces or slices it used (1 for one pass), and why it did not split.
struct TSplitRun
{
    int Parts = 0;
    TOnePass OnePass = TOnePass::None;

    bool Split() const { return Parts > 1; }
    static TSplitRun InParts(int parts) { return {parts, TOnePass::None}; }
    static TSplitRun Single(TOnePass reason) { return {1, reason}; }
};

// Threads used by For: the machine's cores unless set. With one thread nothing is split.
int ThreadCount();
// 0 gives back the machine's count. For tests and benchmarks.
void SetThreadCount(int count);

// Runs task(i) for every i in [0, count) and waits for all of them. Tasks run on up to ThreadCount() threads
// (the calling one among them) in no particular order. When tasks throw, the exception of the lowest index
// is rethrown once every task has ended. The worker threads are started by the first call that needs them
// and kept for later calls; one that cannot be started or prepared leaves its share to the others. A call
// made from a task, or beside a call that is running, runs its tasks on the calling thread alone.
void For(int count, const std::function<void(int index)>& task);

// Gives a thread that Qt did not start its Qt thread data, before it makes its first Qt object. Throws
// std::bad_alloc when there is no memory for it: made inside that object's constructor instead, the failure
// crashes the program.
void PrepareThread();

// The size of the pieces a file of `total` bytes is cut into: a few pieces a thread, none below the
// smallest piece size, so that small files are read in one piece.
qint64 PieceBytes(qint64 total);
// The smallest piece size (1 MiB unless set; 0 gives back the default). For tests, which cut small files.
void SetMinPieceBytes(qint64 bytes);

// Offsets of `size` bytes cut into pieces of about `pieceBytes`: the first is 0, the last is `size`, every
// other one is the offset right after an occurrence of lineEnd ("\r\n" or "\n") at or after a multiple of
// pieceBytes. Strictly rising; a file without such an occurrence gives {0, size}. Empty when the file cannot
// be read.
std::vector<qint64> LineStartOffsets(const QString& fileName, qint64 size, qint64 pieceBytes, const char* lineEnd);

// Occurrences of lineEnd in [begin, end) of the file; -1 when it cannot be read. Pieces from
// LineStartOffsets never cut an occurrence in two.
qint64 CountOccurrences(const QString& fileName, qint64 begin, qint64 end, const char* lineEnd);

} // namespace Parallel
