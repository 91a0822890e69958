// The failures WIA and RVZ share, from the one list of errors (disc_image_errors.h): each is
// named once for both containers, and gives the Error of its row for either.
#pragma once

#include "disc_image/disc_image.h"
#include "disc_image/disc_image_errors.h"

namespace disc_image::detail {

// A failure of WIA's and RVZ's shared list, whichever of the two containers it is in.
enum class WiaFailure {
#define DISC_IMAGE_WIA_FAILURE(unused, failure, FAILURE, wia_value, rvz_value, wia_message, \
                               rvz_message)                                                 \
    failure,
    DISC_IMAGE_WIA_RVZ_ERRORS(DISC_IMAGE_WIA_FAILURE, )
#undef DISC_IMAGE_WIA_FAILURE
};

// `failure` as an RVZ container gives it when `rvz`, else as WIA does: the two errors of its row.
constexpr Error wia_error(WiaFailure failure, bool rvz) {
    switch (failure) {
#define DISC_IMAGE_WIA_FAILURE_CASE(unused, failure, FAILURE, wia_value, rvz_value, wia_message, \
                                    rvz_message)                                                 \
    case WiaFailure::failure:                                                                    \
        return rvz ? Error{rvz_value} : Error{wia_value};
        DISC_IMAGE_WIA_RVZ_ERRORS(DISC_IMAGE_WIA_FAILURE_CASE, )
#undef DISC_IMAGE_WIA_FAILURE_CASE
    }
    // Every failure has its case above: no other value is ever made.
    return Error::DiscUnreadable;
}

}  // namespace disc_image::detail
