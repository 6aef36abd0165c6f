#pragma once

namespace rules {

// Why a rename or removal of the folder swap failed, as far as trying again goes.
enum class SwapFailure {
    SharingViolation, // another program has the entry (or one inside the folder) open
    LockViolation,    // another program has locked a part of a file
    AccessDenied,     // Windows' answer, too, while a file inside a folder is open or being deleted
    Other,            // nothing that passes by itself: the name is taken, the disk is gone
};

// A virus scanner opens each new file for a moment after it is written, and a search indexer or a
// backup tool does the same to old ones; Windows refuses to rename or remove a folder while a file
// inside it is open. Such a refusal usually passes within a second or two: the operation is tried
// again after a pause that grows each time, a few seconds in all, then given up.
// The pause in milliseconds before the next attempt, after failedAttempts failed attempts (1 after
// the first); -1 when no further attempt is made.
int swapRetryPauseMs(SwapFailure failure, int failedAttempts);

} // namespace rules
