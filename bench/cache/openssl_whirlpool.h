// OpenSSL's Whirlpool, the peer of the cache benchmarks: it lives in the
// legacy provider, loaded once per program beside the default one.
#pragma once

#include <openssl/evp.h>
#include <openssl/provider.h>

namespace kel {

// The digest, or null when this OpenSSL has no legacy provider with it.
inline EVP_MD* FetchOpenSslWhirlpool() {
    static OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    static OSSL_PROVIDER* fallback = OSSL_PROVIDER_load(nullptr, "default");
    (void)fallback;
    return legacy == nullptr ? nullptr : EVP_MD_fetch(nullptr, "whirlpool", nullptr);
}

}  // namespace kel
