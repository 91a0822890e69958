// What every row of a test table starts with: the name its test is called and printed by.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace fixtures {

struct NamedCase {
    // A row's first value converts to its base here; around an aggregate base clang warns of
    // the braces that every table row would elide.
    NamedCase(const char* row_name) : name(row_name) {}

    const char* name;

    // gtest prints a row through this, so a failure names the row instead of dumping its bytes.
    friend std::ostream& operator<<(std::ostream& os, const NamedCase& row) {
        return os << row.name;
    }
};

// Names each test of a table after its row: the name generator of INSTANTIATE_TEST_SUITE_P.
struct CaseName {
    template <typename Row>
    std::string operator()(const testing::TestParamInfo<Row>& info) const {
        return info.param.name;
    }
};
inline constexpr CaseName case_name{};

}  // namespace fixtures
