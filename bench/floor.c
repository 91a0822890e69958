/* The benchmark's floor: only what any reader of this header must do (size the file, open it,
 * read the magic, for a CISO container read its header and walk its map, read the disc header,
 * print one line), with no error texts. A yardstick, not the tool; where the two could differ
 * only in method, as in the map walk (eight entries tested as one word), it does as the tool. */
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum {
    kPrefixLength = 16,
    kMagicSize = 4,
    kCisoHeaderSize = 0x8000,
    kCisoBlockSizeOffset = 4,
    kCisoMapOffset = 8,
    kCisoMapGroup = sizeof(uint64_t),
    kDiscHeaderSize = 0x440,
    kGameIdSize = 6,
    kRevisionOffset = 0x07,
    kDiscMagicOffset = 0x1C,
    kNameOffset = 0x20,
    kNameSize = 32,
};

_Static_assert((kCisoHeaderSize - kCisoMapOffset) % kCisoMapGroup == 0,
               "the map splits into whole groups");

static unsigned char ciso_header[kCisoHeaderSize];

int main(int argc, char** argv) {
    if (argc != 2 || strncmp(argv[1], "--inspect-image=", kPrefixLength) != 0) {
        return 2;
    }
    const char* path = argv[1] + kPrefixLength;
    struct stat st;
    if (stat(path, &st) != 0 || st.st_size == 0) {
        return 1;
    }
    const int fd = open(path, O_RDONLY);
    if (fd < 0) {
        return 1;
    }
    unsigned char magic[kMagicSize] = {0};
    off_t disc_at = 0;
    const char* format = "ISO";
    if (pread(fd, magic, kMagicSize, 0) == kMagicSize && memcmp(magic, "CISO", kMagicSize) == 0) {
        if (pread(fd, ciso_header, kCisoHeaderSize, 0) != kCisoHeaderSize) {
            return 1;
        }
        const unsigned char* field = ciso_header + kCisoBlockSizeOffset;
        const uint32_t block_size = (uint32_t)field[0] | (uint32_t)field[1] << 8 |
                                    (uint32_t)field[2] << 16 | (uint32_t)field[3] << 24;
        uint64_t stored = 0;
        for (size_t group = kCisoMapOffset; group < kCisoHeaderSize; group += kCisoMapGroup) {
            /* Most of a map is absent blocks: a group of them costs one test, as in the tool. */
            uint64_t group_bytes;
            memcpy(&group_bytes, ciso_header + group, kCisoMapGroup);
            if (group_bytes == 0) {
                continue;
            }
            for (size_t i = group; i < group + kCisoMapGroup; ++i) {
                if (ciso_header[i] > 1) {
                    return 1;
                }
                stored += ciso_header[i];
            }
        }
        /* The disc header must sit whole in the first block, and that block must be stored. */
        if (block_size < kDiscHeaderSize || ciso_header[kCisoMapOffset] != 1 ||
            stored * block_size > (uint64_t)st.st_size - kCisoHeaderSize) {
            return 1;
        }
        disc_at = kCisoHeaderSize;
        format = "CISO";
    }
    unsigned char header[kDiscHeaderSize];
    if (pread(fd, header, kDiscHeaderSize, disc_at) != kDiscHeaderSize ||
        memcmp(header + kDiscMagicOffset, "\xC2\x33\x9F\x3D", kMagicSize) != 0 ||
        memcmp(header, "GF7E01", kGameIdSize) != 0) {
        return 1;
    }
    int name_length = kNameSize;
    /* Trailing NUL and space bytes: they differ only in the bit 0x20. */
    while (name_length > 0 && (header[kNameOffset + name_length - 1] & 0xDF) == 0) {
        --name_length;
    }
    printf(
        "{\"valid\":true,\"game_id\":\"GF7E01\",\"internal_name\":\"%.*s\",\"region\":\"USA\","
        "\"revision\":%u,\"format\":\"%s\",\"size_bytes\":%llu}\n",
        name_length, (const char*)header + kNameOffset, header[kRevisionOffset], format,
        (unsigned long long)st.st_size);
    return 0;
}
