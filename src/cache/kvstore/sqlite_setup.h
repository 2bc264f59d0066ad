// The one-time SQLite set-up shared by the disk cache worker and the key-value
// store workers, and the memory methods that route SQLite's allocations to the
// calling thread's block pools. Every block carries its usable size in front
// of it, so size and realloc are right on whichever thread SQLite calls them.
#pragma once

#include <cstddef>

namespace kel {

// Run by each SQLite worker as it starts; false when sqlite3_initialize
// failed, in which case the worker ends. Later calls find SQLite configured.
bool ConfigureSqliteOnce();

// True once some thread has run the set-up (whatever its outcome).
bool SqliteConfigured();

// The memory methods SQLite is given. A block may be freed or resized on any
// thread, not only on the one that took it.
void* SqlitePoolMalloc(int n);
void SqlitePoolFree(void* p);
void* SqlitePoolRealloc(void* p, int n);
int SqlitePoolSize(void* p);
int SqliteRoundup(int n);
int SqliteMemInit(void* unused);
void SqliteMemShutdown(void* unused);

}  // namespace kel
