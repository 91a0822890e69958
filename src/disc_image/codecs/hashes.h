// SHA-1 and MD5 from OpenSSL's libcrypto: WIA and RVZ guard their headers, tables and groups
// with SHA-1, and the whole-disc digest takes both.
//
// The hashers hold libcrypto's plain state records and call its one-algorithm functions
// (SHA1_Update, MD5_Update), not its EVP interface. Both reach the same assembly, which on x86-64
// libcrypto picks at run time (the SHA instructions where the processor has them), but this way a
// hasher allocates nothing, so making, copying or feeding one never fails; a short message costs
// several times less than EVP's set-up; and libcrypto's configuration file and providers are never
// loaded, so no setting of the system's can take an algorithm away.
#pragma once

#include <array>
#include <cstddef>

namespace disc_image::detail {

constexpr std::size_t kSha1DigestSize = 20;
constexpr std::size_t kMd5DigestSize = 16;
using Sha1Digest = std::array<unsigned char, kSha1DigestSize>;
using Md5Digest = std::array<unsigned char, kMd5DigestSize>;

// libcrypto's state records are kept as bytes, so that no file that hashes includes libcrypto's
// headers; hashes.cpp checks at compile time that they fit.
constexpr std::size_t kHashStateSize = 96;
constexpr std::size_t kHashStateAlignment = 8;

// A SHA-1 digest built from pieces of any size, fed in order. A copy carries the state so far.
class Sha1 {
  public:
    Sha1();
    void update(const void* bytes, std::size_t length);
    // The digest of everything fed so far; the hasher must not be fed again afterwards.
    Sha1Digest finish();

  private:
    alignas(kHashStateAlignment) unsigned char state_[kHashStateSize];
};

// An MD5 digest, fed the same way.
class Md5 {
  public:
    Md5();
    void update(const void* bytes, std::size_t length);
    // The digest of everything fed so far; the hasher must not be fed again afterwards.
    Md5Digest finish();

  private:
    alignas(kHashStateAlignment) unsigned char state_[kHashStateSize];
};

Sha1Digest sha1(const void* bytes, std::size_t length);

}  // namespace disc_image::detail
