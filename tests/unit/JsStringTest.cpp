#include <gtest/gtest.h>

#include "engine/JsString.h"
#include "engine/SiteTable.h"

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

TEST(SiteTableTest, EnvironmentOverridesTheRealSites)
{
    const SiteTable defaults = SiteTable::defaults();
    EXPECT_EQ(defaults.startPage(4), QStringLiteral("http://map.sogou.com/"));
    EXPECT_TRUE(defaults.so360.startsWith(QStringLiteral("https://")));
    qputenv("ORVANE_SITE_SOGOU", "http://127.0.0.1:8123/");
    qputenv("ORVANE_JQUERY_URL", "http://127.0.0.1:8123/jquery.js");
    const SiteTable t = SiteTable::current();
    qunsetenv("ORVANE_SITE_SOGOU");
    qunsetenv("ORVANE_JQUERY_URL");
    EXPECT_EQ(t.startPage(4), QStringLiteral("http://127.0.0.1:8123/"));
    EXPECT_EQ(t.jquery, QStringLiteral("http://127.0.0.1:8123/jquery.js"));
    EXPECT_EQ(t.gaode, defaults.gaode);
    EXPECT_TRUE(t.startPage(0).isEmpty());
}

} // namespace
