#include "codecs/hashes.h"

// OpenSSL 3 marks the one-algorithm functions deprecated in favour of EVP; they stay in its API,
// and hashes.h says why they are used here.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/md5.h>
#include <openssl/sha.h>

#include <new>

namespace disc_image::detail {
namespace {

static_assert(SHA_DIGEST_LENGTH == kSha1DigestSize && MD5_DIGEST_LENGTH == kMd5DigestSize);
static_assert(sizeof(SHA_CTX) <= kHashStateSize && alignof(SHA_CTX) <= kHashStateAlignment);
static_assert(sizeof(MD5_CTX) <= kHashStateSize && alignof(MD5_CTX) <= kHashStateAlignment);

// The record that the hasher's bytes hold; its constructor put it there.
template <typename State>
State* state_in(unsigned char* bytes) {
    return std::launder(reinterpret_cast<State*>(bytes));
}

}  // namespace

// The Init, Update and Final functions of SHA-1 and MD5 return 1 whatever their input: they have
// no failure to report.
Sha1::Sha1() {
    SHA1_Init(new (state_) SHA_CTX);
}

void Sha1::update(const void* bytes, std::size_t length) {
    SHA1_Update(state_in<SHA_CTX>(state_), bytes, length);
}

Sha1Digest Sha1::finish() {
    Sha1Digest digest;
    SHA1_Final(digest.data(), state_in<SHA_CTX>(state_));
    return digest;
}

Md5::Md5() {
    MD5_Init(new (state_) MD5_CTX);
}

void Md5::update(const void* bytes, std::size_t length) {
    MD5_Update(state_in<MD5_CTX>(state_), bytes, length);
}

Md5Digest Md5::finish() {
    Md5Digest digest;
    MD5_Final(digest.data(), state_in<MD5_CTX>(state_));
    return digest;
}

// Not libcrypto's SHA1(), which goes through EVP.
Sha1Digest sha1(const void* bytes, std::size_t length) {
    Sha1 hasher;
    hasher.update(bytes, length);
    return hasher.finish();
}

}  // namespace disc_image::detail
