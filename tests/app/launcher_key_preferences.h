// The launcher preferences the loopback application tests start from: the
// program's own base folder names the file holding the test server's public
// key, so the client checks the master index against that server.
#pragma once

#include <openssl/evp.h>

#include <fstream>
#include <string>

#include "app/scratch_home.h"
#include "cache/kvstore_test_support.h"
#include "kx9/index_writer.h"
#include "platform/user_folder.h"

namespace kel::test {

// Writes `key`'s modulus under `temp` and the launcher preferences naming it;
// answers the launcher folder, whose preferences.cfg the test removes after.
inline std::string WriteLauncherKeyPreferences(const kvtest::TempFolder& temp, EVP_PKEY* key) {
    InitUserFolders();
    const std::string launcherFolder = std::string(BaseFolder().CStr()) + "/launcher";
    CreateDirectories(launcherFolder.c_str(), 0700);
    const std::string keyFile = temp.Sub("server-key.hex");
    std::ofstream(keyFile) << kx9peer::RsaModulusHex(key);
    std::ofstream(launcherFolder + "/preferences.cfg") << "master_index_key=" << keyFile << "\n";
    return launcherFolder;
}

}  // namespace kel::test
