// Every message the library gives, as the one list of errors (disc_image_errors.h) words it.
#include "disc_image/disc_image.h"

namespace disc_image {

const char* message(Error error) {
    // A value listed twice would be a second case of it here, which the compiler rejects.
    switch (error) {
#define DISC_IMAGE_MESSAGE_CASE(name, c_name, value, text) \
    case Error::name:                                      \
        return text;
        DISC_IMAGE_ALL_ERRORS(DISC_IMAGE_MESSAGE_CASE)
#undef DISC_IMAGE_MESSAGE_CASE
    }
    // A value from a later version names a failure all the same.
    return message(Error::DiscUnreadable);
}

}  // namespace disc_image
