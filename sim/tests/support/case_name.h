// Names the cases of a parameterised test after the `name` field of their parameter.
#pragma once

#include <string>

#include <gtest/gtest.h>

namespace simtest {

struct CaseName {
    template <class T>
    std::string operator()(const testing::TestParamInfo<T>& c) const {
        return c.param.name;
    }
};

}  // namespace simtest
