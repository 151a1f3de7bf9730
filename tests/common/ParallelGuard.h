#pragma once
// Puts the thread count and the least piece size back to the machine's defaults when a test function ends,
// also when one of its checks failed and returned early.
#include "services/Parallel.h"

class TParallelGuard
{
public:
    TParallelGuard() = default;
    ~TParallelGuard()
    {
        Parallel::SetThreadCount(0);
        Parallel::SetMinPieceBytes(0);
    }
    TParallelGuard(const TParallelGuard&) = delete;
    TParallelGuard& operator=(const TParallelGuard&) = delete;
};
