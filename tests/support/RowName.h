#pragma once

#include <gtest/gtest.h>
#include <string>

// The name of a TEST_P row whose struct carries it as `name`.
template <typename Row> std::string rowName(const ::testing::TestParamInfo<Row> &info)
{
    return info.param.name;
}
