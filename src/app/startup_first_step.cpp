// The first start-up step's pools and launcher link.
#include "app/startup_first_step.h"

#include "core/memory/thread_block_pools.h"

namespace kel {

void CreateFirstStepBlockPools() {
    // The set makes the 256-byte pools first (512 thread blocks, 16 shared),
    // then the main thread's table and the shared table in their order.
    CreateStartUpBlockPools(BlockPoolSet::kMainThread);
}

bool OpenLauncherLink(LauncherHost& host, uint64_t launcherId, uint32_t waitMs,
                      std::unique_ptr<LauncherConnection>& connection, std::string& error,
                      bool* endedByLauncher) {
    // The old connection goes first: both would publish the one link pointer.
    connection.reset();
    connection = std::make_unique<LauncherConnection>(host, launcherId);
    connection->Start();
    int state = connection->WaitForLink(waitMs);
    if (state == LauncherConnection::kLinked) return true;
    std::string why = connection->Failure();
    if (endedByLauncher) *endedByLauncher = connection->EndRequested();
    if (connection->EndRequested())
        error = "myrclient: " + (why.empty() ? std::string("the launcher told the client to end") : why) +
                "; nothing failed here, the launcher knows why";
    else if (state == LauncherConnection::kFailed || !why.empty())
        error =
            "myrclient: cannot link to the launcher: " + (why.empty() ? std::string("the link failed") : why);
    else if (connection->Ended())
        error =
            "myrclient: the launcher closed the link before its handshake; start the client from the "
            "launcher again";
    else
        error = "myrclient: the launcher did not answer within " + std::to_string(waitMs / 1000) +
                " seconds; start the client from the launcher again";
    connection.reset();
    return false;
}

}  // namespace kel
