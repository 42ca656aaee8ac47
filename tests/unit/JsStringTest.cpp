/*
 * Checks jsStringLiteral against a table of inputs, each paired with the exact double-quoted
 * literal it must produce. Each LiteralCase row holds a name, the input text and the expected
 * result. The single TEST_P runs once per row and is named after that row.
 */
#include "engine/JsString.h"

#include <gtest/gtest.h>

namespace {

struct LiteralCase
{
    const char *name;
    QString text;
    QString literal;
};

class JsStringTest : public ::testing::TestWithParam<LiteralCase>
{
};

TEST_P(JsStringTest, QuotesTextSoThatThePageReadsItBack)
{
    EXPECT_EQ(jsStringLiteral(GetParam().text), GetParam().literal);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JsStringTest,
    ::testing::Values(LiteralCase { "Plain", QStringLiteral("四川 成都 餐饮"), QStringLiteral("\"四川 成都 餐饮\"") },
                      LiteralCase { "Empty", QString(), QStringLiteral("\"\"") },
                      LiteralCase { "DoubleQuote", QStringLiteral("a\"b"), QStringLiteral("\"a\\\"b\"") },
                      LiteralCase { "Apostrophe", QStringLiteral("Joe's"), QStringLiteral("\"Joe's\"") },
                      LiteralCase { "Backslash", QStringLiteral("a\\u0041"), QStringLiteral("\"a\\\\u0041\"") },
                      LiteralCase { "LineBreaks", QStringLiteral("a\r\nb"), QStringLiteral("\"a\\r\\nb\"") },
                      LiteralCase { "ScriptEnd", QStringLiteral("</script>"), QStringLiteral("\"\\u003c/script\\u003e\"") },
                      LiteralCase { "LineSeparator", QString(QChar(0x2028)), QStringLiteral("\"\\u2028\"") },
                      LiteralCase { "ControlChar", QString(QChar(0x01)), QStringLiteral("\"\\u0001\"") }),
    [](const ::testing::TestParamInfo<LiteralCase> &info) { return std::string(info.param.name); });

} // namespace
