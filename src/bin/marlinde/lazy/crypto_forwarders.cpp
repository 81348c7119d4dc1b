// OpenSSL's digests, loaded when a long input is first hashed (attachments,
// backups); short ones never reach it.
#include <openssl/evp.h>

#include "bin/marlinde/lazy/lazy_symbol.hpp"

namespace {
// The 3 is the binary interface of OpenSSL 3.x, which the included evp.h has to match.
constexpr const char* kCrypto = "libcrypto.so.3";
}

// EVP_Digest hashes one buffer in a single call. For data in pieces the order is EVP_MD_CTX_new,
// EVP_DigestInit_ex, EVP_DigestUpdate once per piece, EVP_DigestFinal_ex and EVP_MD_CTX_free; the
// int results are 1 on success.
MARLINDE_LAZY_FORWARD(kCrypto, const EVP_MD*, EVP_sha256, (), ())
MARLINDE_LAZY_FORWARD(kCrypto, int, EVP_Digest,
                      (const void* data, size_t count, unsigned char* md, unsigned int* size, const EVP_MD* type,
                       ENGINE* impl),
                      (data, count, md, size, type, impl))
MARLINDE_LAZY_FORWARD(kCrypto, EVP_MD_CTX*, EVP_MD_CTX_new, (), ())
MARLINDE_LAZY_FORWARD(kCrypto, void, EVP_MD_CTX_free, (EVP_MD_CTX * context), (context))
MARLINDE_LAZY_FORWARD(kCrypto, int, EVP_DigestInit_ex, (EVP_MD_CTX * context, const EVP_MD* type, ENGINE* impl),
                      (context, type, impl))
MARLINDE_LAZY_FORWARD(kCrypto, int, EVP_DigestUpdate, (EVP_MD_CTX * context, const void* data, size_t count),
                      (context, data, count))
MARLINDE_LAZY_FORWARD(kCrypto, int, EVP_DigestFinal_ex, (EVP_MD_CTX * context, unsigned char* md, unsigned int* size),
                      (context, md, size))
