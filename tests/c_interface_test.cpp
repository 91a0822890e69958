// The C interface's texts and report against the C++ library's; what it reads is checked by
// c_interface/check_images.c on the files write_test_images writes. This file also compiles the
// C header as C++.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "disc_image/disc_image.h"
#include "disc_image/disc_image_c.h"
#include "named_case.h"

namespace {

// Past every value either side knows, so that unknown values are compared too.
constexpr std::uint32_t kValuesCompared = 1100;

TEST(CInterface, GivesTheLibrarysMessageForEveryErrorItShares) {
    for (std::uint32_t value = 0; value < kValuesCompared; ++value) {
        if (value >= DISC_IMAGE_ERROR_NULL_ARGUMENT && value <= DISC_IMAGE_ERROR_UNEXPECTED) {
            continue;
        }
        EXPECT_STREQ(disc_image_error_message(value),
                     disc_image::message(static_cast<disc_image::Error>(value)))
            << value;
    }
}

TEST(CInterface, GivesItsOwnFailuresTextsOfTheirOwn) {
    for (const disc_image_error error :
         {DISC_IMAGE_ERROR_NULL_ARGUMENT, DISC_IMAGE_ERROR_BUFFER_TOO_SMALL,
          DISC_IMAGE_ERROR_UNEXPECTED}) {
        const std::string text = disc_image_error_message(error);
        EXPECT_FALSE(text.empty()) << error;
        EXPECT_NE(text, disc_image::message(disc_image::Error::DiscUnreadable)) << error;
    }
}

TEST(CInterface, NamesEveryFormatAsTheLibraryDoes) {
    for (std::uint32_t value = 0; value < kValuesCompared; ++value) {
        EXPECT_STREQ(disc_image_format_name(value),
                     disc_image::format_name(static_cast<disc_image::Format>(value)))
            << value;
    }
}

struct ReportCase : fixtures::NamedCase {
    disc_image::Info info;
};

class CReport : public testing::TestWithParam<ReportCase> {};

// The C struct of `info`, filled in as a caller would: each string copied, zeros after it.
disc_image_info c_info(const disc_image::Info& info) {
    disc_image_info out{};
    std::memcpy(out.game_id, info.game_id.data(), info.game_id.size());
    std::memcpy(out.internal_name, info.internal_name.data(), info.internal_name.size());
    std::memcpy(out.region, info.region.data(), info.region.size());
    out.revision = info.revision;
    out.format = static_cast<disc_image_format>(info.format);
    out.size_bytes = info.size_bytes;
    return out;
}

TEST_P(CReport, IsTheLibrarysReport) {
    const disc_image::Info& info = GetParam().info;
    const disc_image_info in_c = c_info(info);
    char report[DISC_IMAGE_REPORT_CAPACITY];
    ASSERT_EQ(disc_image_report(&in_c, report, sizeof report), DISC_IMAGE_ERROR_NONE);
    EXPECT_EQ(report, disc_image::to_json(info));
}

disc_image::Info disc_info(std::string game_id, std::string name, std::string region,
                           unsigned revision, disc_image::Format format, std::uint64_t size) {
    disc_image::Info out;
    out.game_id = std::move(game_id);
    out.internal_name = std::move(name);
    out.region = std::move(region);
    out.revision = revision;
    out.format = format;
    out.size_bytes = size;
    return out;
}

// Strings that fill their arrays, bytes that need escaping (NUL and control bytes as \u00XX),
// the largest numbers, and a format this version does not know.
INSTANTIATE_TEST_SUITE_P(
    Reports, CReport,
    testing::Values(ReportCase{{"expected_disc"},
                               disc_info("GF7E01", "STAR FOX ASSAULT", "USA", 0,
                                         disc_image::Format::Rvz, 1 << 20)},
                    ReportCase{{"escaped_bytes"},
                               disc_info(std::string("GF\0E\x01\"", 6), "a\"b\\c\td\ne\x7f\xe9",
                                         "Unknown", 255, disc_image::Format::Iso, UINT64_MAX)},
                    ReportCase{{"name_of_32_control_bytes"},
                               disc_info("GF7E01", std::string(32, '\x1f'), "Europe", 1,
                                         disc_image::Format::Wbfs, 0)},
                    ReportCase{{"name_with_a_nul_inside"},
                               disc_info("GF7E01", std::string("STAR\0FOX", 8), "Japan", 3,
                                         disc_image::Format::Ciso, 7)},
                    ReportCase{
                        {"unknown_format"},
                        disc_info("GF7E01", "", "USA", 0, static_cast<disc_image::Format>(99), 1)}),
    fixtures::case_name);

TEST(CInterface, ReportsNoMoreThanTheStructHolds) {
    // A caller's struct with no NUL anywhere: every string is cut at its array's end.
    disc_image_info full;
    std::memset(&full, 'A', sizeof full);
    full.revision = 0;
    full.format = DISC_IMAGE_FORMAT_ISO;
    full.size_bytes = 0;
    char report[DISC_IMAGE_REPORT_CAPACITY];
    ASSERT_EQ(disc_image_report(&full, report, sizeof report), DISC_IMAGE_ERROR_NONE);
    EXPECT_EQ(std::string(report), "{\"valid\":true,\"game_id\":\"" + std::string(6, 'A') +
                                       "\",\"internal_name\":\"" + std::string(32, 'A') +
                                       "\",\"region\":\"" + std::string(8, 'A') +
                                       "\",\"revision\":0,\"format\":\"ISO\",\"size_bytes\":0}");
}

}  // namespace
