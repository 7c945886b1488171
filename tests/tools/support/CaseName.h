#pragma once

#include <gtest/gtest.h>

#include <string>

namespace pelorin::testing {

// Names each case of a parameterised test after its `name` member.
struct CaseName {
    template <class P>
    std::string operator()(const ::testing::TestParamInfo<P>& param) const
    {
        return param.param.name;
    }
};

} // namespace pelorin::testing
