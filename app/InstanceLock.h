// The single-instance lock: an exclusive fcntl record lock on the lock file
// (LockFilePath), held for the life of the process, with the owner text
// "<pid> Tessaron <name> for Linux" written at its start.
//
// Thread safety: main thread only, once at start.
#ifndef APP_INSTANCELOCK_H
#define APP_INSTANCELOCK_H

// 1 lock held, 0 another instance holds it, -1 the lock file cannot be opened.
int AcquireInstanceLock(const char* name, const char* defaultRelative);

#endif  // APP_INSTANCELOCK_H
