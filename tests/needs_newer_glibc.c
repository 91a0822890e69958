/* A library that needs glibc 2.36 (arc4random), newer than the Linux wheel's tag may say: the
   wheel's glibc check must refuse it, and Debian 11 cannot load it. */
#include <stdint.h>
#include <stdlib.h>

uint32_t needs_newer_glibc(void);

uint32_t needs_newer_glibc(void) {
    return arc4random();
}
