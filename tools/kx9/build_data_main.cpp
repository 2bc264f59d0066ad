// kx9-build-data: turns a folder of source files into the folder the update
// server serves (indexes, group containers, the signed master index).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kx9/data_builder.h"

namespace {

// Reads the options, makes or loads an RSA key, and then prints its modulus or builds a data
// folder as asked. Arguments are parsed and checked before the key or any folder is touched, so a
// usage error writes nothing. Usage errors exit with 2, exceptions caught during the work with 1.
void Usage() {
    std::fprintf(stderr,
                 "usage: kx9-build-data --in DIR --out DIR --key PEM [--new-key] [--type 0..3|mixed]\n"
                 "         [--index-type 0..3] [--chunks C] [--revision R] [--group-version V] [--sizes]\n"
                 "         [--extra] [--master-values V1 V2] [--print-modulus]\n"
                 "  DIR/<archive>/<group>[-name] is a one-file group; a folder of files named by\n"
                 "  file id is a multi-file group, a folder of <image>_<level>.png files an image\n"
                 "  set. --new-key writes a fresh 4096-bit key to PEM.\n");
}

}  // namespace

int main(int argc, char** argv) {
    using namespace kel::kx9peer;
    std::string in, out, keyPath;
    bool newKey = false, printModulus = false;
    BuildOptions options;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the value after the current option and moves i past it, so the loop does not read
        // the value as an option. It exits at once when none is left.
        auto next = [&]() -> const char* {
            if (i + 1 >= argc) {
                Usage();
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--in")
            in = next();
        else if (a == "--out")
            out = next();
        else if (a == "--key")
            keyPath = next();
        else if (a == "--new-key")
            newKey = true;
        else if (a == "--print-modulus")
            printModulus = true;
        else if (a == "--type") {
            const char* t = next();
            // -1 makes BuildData choose each group's container type from its id.
            options.groupType = std::strcmp(t, "mixed") == 0 ? -1 : std::atoi(t);
        } else if (a == "--index-type")
            options.indexType = std::atoi(next());
        else if (a == "--chunks")
            options.chunks = static_cast<uint32_t>(std::atoi(next()));
        else if (a == "--revision")
            options.revision = std::atoi(next());
        else if (a == "--group-version")
            options.groupVersion = std::atoi(next());
        else if (a == "--sizes")
            options.sizes = true;
        else if (a == "--extra")
            options.extra = true;
        else if (a == "--master-values") {
            // Base 0 accepts hex and octal as well as decimal: 0x10 is 16 and 010 is 8. The two
            // calls stay separate statements so that V1 is consumed before V2.
            options.masterValue1 = static_cast<uint32_t>(std::strtoul(next(), nullptr, 0));
            options.masterValue2 = static_cast<uint32_t>(std::strtoul(next(), nullptr, 0));
        } else {
            Usage();
            return 2;
        }
    }
    // --new-key may run with just a key path. Using an existing key requires both folders, even
    // when only --print-modulus is wanted.
    if (keyPath.empty() || (!newKey && (in.empty() || out.empty()))) {
        Usage();
        return 2;
    }
    try {
        EVP_PKEY* key = nullptr;
        if (newKey) {
            key = GenerateRsaKey(4096);
            SaveRsaPrivateKey(key, keyPath);
        } else {
            key = LoadRsaPrivateKey(keyPath);
        }
        // The modulus goes to stdout and the messages to stderr, so it can be piped on its own.
        if (printModulus) std::printf("%s\n", RsaModulusHex(key).c_str());
        if (!in.empty() && !out.empty()) {
            ServedData data = BuildData(ReadSourceFolder(in), options, key);
            WriteServedData(data, out);
            // The count covers the archive indexes and the master index as well as the groups.
            std::fprintf(stderr, "kx9-build-data: %zu items written to %s\n", data.size(), out.c_str());
        }
        EVP_PKEY_free(key);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kx9-build-data: %s\n", e.what());
        return 1;
    }
    return 0;
}
