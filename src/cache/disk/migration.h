// Cache folder moves and deletion. The disk cache follows a moved cache
// folder root on a thread of its own (DiskCache::MigrateFolder, in
// migration.cpp); the console's "deletekx9caches" deletes every cache file.
#pragma once

namespace kel {

class Kx9Client;

// The body of "deletekx9caches": empties the group cache, deletes every disk
// cache file and leaves the disk cache working on fresh files. Main thread,
// between two turns of the client.
void DeleteAllCaches(Kx9Client& client);

}  // namespace kel
