#include "rules/swap_retry.h"

namespace rules {
namespace {

// 0.1 s, doubled each time: 3.1 s in all over five further attempts.
const int kFirstPauseMs = 100;
const int kFurtherAttempts = 5;

} // namespace

int swapRetryPauseMs(SwapFailure failure, int failedAttempts)
{
    if (failure == SwapFailure::Other || failedAttempts < 1 || failedAttempts > kFurtherAttempts)
        return -1;
    return kFirstPauseMs << (failedAttempts - 1);
}

} // namespace rules
