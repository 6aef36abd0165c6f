#pragma once

class QThreadPool;

// The engine's own threads for unpacking and hashing. On the global pool they could wait behind
// transfer workers, which hold its few threads (as many as the machine has cores) through their
// pauses between attempts. An unpacking running here spreads its entries over the threads of this
// pool that are free, so waiting for the pool to be done waits for all of its work.
QThreadPool *fileWorkPool();
