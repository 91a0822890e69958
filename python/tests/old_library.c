/* Stands in for a libdisc_image.so.2 older than the package: built with no C interface (as 2.0
 * to 2.3 were), with the C interface but no disc_image_version (as 2.4 was), or with a version
 * older than the package's (OLD_VERSION_MAJOR, OLD_VERSION_MINOR). The package must refuse each
 * with its OSError, never an AttributeError. */
#include <stdint.h>

#if defined(OLD_C_INTERFACE) || defined(OLD_VERSION_MAJOR)
uint32_t disc_image_open_path(const char* path, void** reader) {
    (void)path;
    *reader = 0;
    return 6;
}

const char* disc_image_error_message(uint32_t error) {
    (void)error;
    return "cannot open image";
}
#endif

#ifdef OLD_VERSION_MAJOR
#define OLD_TEXT(value) #value
#define OLD_VERSION_TEXT(major, minor) OLD_TEXT(major) "." OLD_TEXT(minor) ".0"

const char* disc_image_version(void) {
    return OLD_VERSION_TEXT(OLD_VERSION_MAJOR, OLD_VERSION_MINOR);
}

uint32_t disc_image_version_number(void) {
    return (OLD_VERSION_MAJOR * 1000u + OLD_VERSION_MINOR) * 1000u;
}
#endif

/* Something to export, whatever else is left out. */
int old_disc_image_library(void) {
    return 1;
}
