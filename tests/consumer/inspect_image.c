/* Prints the JSON report of one disc image through the C interface of disc_image. */
#include <disc_image/disc_image_c.h>
#include <stdio.h>

/* Inspects the image that `reader` was opened on, unless the open failed with `error`, and
   prints its report or the error: the exit status. */
static int print_report(disc_image_error error, disc_image_reader* reader) {
    disc_image_info info;
    char report[DISC_IMAGE_REPORT_CAPACITY];
    if (error == DISC_IMAGE_ERROR_NONE) {
        error = disc_image_inspect(reader, &info);
        disc_image_close(reader);
    }
    if (error == DISC_IMAGE_ERROR_NONE) {
        error = disc_image_report(&info, report, sizeof report);
    }
    if (error != DISC_IMAGE_ERROR_NONE) {
        fprintf(stderr, "%s\n", disc_image_error_message(error));
        return 1;
    }
    printf("%s\n", report);
    return 0;
}

#ifdef _WIN32
/* Windows gives wmain the path as the wide string it is, whatever the console's code page
   (MinGW-w64 links wmain with -municode), and it is opened as one. */
int wmain(int argc, wchar_t** argv) {
    disc_image_reader* reader = NULL;
    disc_image_error error;
    if (argc != 2) {
        fprintf(stderr, "usage: inspect_image <image>\n");
        return 2;
    }
    error = disc_image_open_wide_path(argv[1], &reader);
    return print_report(error, reader);
}
#else
int main(int argc, char** argv) {
    disc_image_reader* reader = NULL;
    disc_image_error error;
    if (argc != 2) {
        fprintf(stderr, "usage: inspect_image <image>\n");
        return 2;
    }
    error = disc_image_open_path(argv[1], &reader);
    return print_report(error, reader);
}
#endif
