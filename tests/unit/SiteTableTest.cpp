/*
 * Tests how SiteTable resolves site addresses: the default origins, per-site overrides read from
 * environment variables, the test of whether a page address lies under an origin and path prefix,
 * the version text address, and the host-and-port place of an origin. Overrides are set with
 * ScopedEnv inside inner blocks, so each fromEnvironment call sees only the variables live at that
 * moment. The address cases run as one parameterised test over a table of url, origin, prefix and
 * expected answer.
 */
#include "engine/SiteTable.h"

#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

namespace {

TEST(SiteTableTest, RealSitesAreHttpsAndTheEnvironmentOverridesThem)
{
    const SiteTable defaults = SiteTable::defaults();
    for (const QString &origin : { defaults.sogou, defaults.gaode, defaults.gaodeWait, defaults.baidu,
             defaults.tengxun, defaults.so360 })
        EXPECT_TRUE(origin.startsWith(QStringLiteral("https://"))) << origin.toStdString();
    EXPECT_EQ(defaults.startPage(Site::Sogou), QStringLiteral("https://map.sogou.com/"));

    SiteTable t;
    {
        // Only the Sogou origin is overridden; the table is read while the variable is set, and
        // the copy kept in t holds the override after the block ends.
        ScopedEnv sogou("ORVANE_SITE_SOGOU", "http://127.0.0.1:8123/");
        t = SiteTable::fromEnvironment();
    }
    EXPECT_EQ(t.startPage(Site::Sogou), QStringLiteral("http://127.0.0.1:8123/"));
    // A site without its own variable keeps its default origin.
    EXPECT_EQ(t.gaode, defaults.gaode);
    // Site::None has no start page, so the result is empty.
    EXPECT_TRUE(t.startPage(Site::None).isEmpty());
    // Once the block has ended, a fresh read gives the default Sogou origin again.
    EXPECT_EQ(SiteTable::fromEnvironment().sogou, defaults.sogou);
}

// One address check: the url tested, the origin and path prefix it is tested against, and the
// expected answer in at.
struct PlaceCase
{
    const char *name;
    QString url;
    QString origin;
    QString pathPrefix;
    bool at;
};

class SiteAddressTest : public ::testing::TestWithParam<PlaceCase>
{
};

TEST_P(SiteAddressTest, HostAndPathDecideWhateverTheScheme)
{
    const PlaceCase &c = GetParam();
    EXPECT_EQ(SiteTable::isAt(c.url, c.origin, c.pathPrefix), c.at);
}

const QString baiduSearch
    = QStringLiteral("/?newmap=1&reqflag=pcmap&biz=1&from=webmap&da_par=direct&pcevaname=");

// The scheme may differ, and host case is ignored. Host and port must match exactly, and so must
// the path prefix. A prefix holding query text matches only with its parameters in the same order.
INSTANTIATE_TEST_SUITE_P(Addresses, SiteAddressTest,
    ::testing::Values(PlaceCase { "SameScheme", "https://www.amap.com/search?query=a", "https://www.amap.com",
                          "/search", true },
        PlaceCase { "RedirectedToHttps", "https://www.amap.com/search?query=a", "http://www.amap.com",
            "/search", true },
        PlaceCase { "HttpPageOfHttpsOrigin", "http://www.amap.com/place/B01", "https://www.amap.com",
            "/place", true },
        PlaceCase {
            "HostCaseIgnored", "https://www.amap.com/verify?x=1", "HTTPS://WWW.Amap.COM", "/verify", true },
        PlaceCase { "OtherPath", "https://www.amap.com/place/B01", "https://www.amap.com", "/search", false },
        PlaceCase { "LongerHost", "https://www.amap.com.example.org/search", "https://www.amap.com",
            "/search", false },
        PlaceCase { "SiteNamedInTheQuery", "https://example.org/?r=https://www.amap.com/search",
            "https://www.amap.com", "/search", false },
        PlaceCase {
            "SamePort", "https://127.0.0.1:8123/wait.html", "http://127.0.0.1:8123", "/wait.html", true },
        PlaceCase {
            "OtherPort", "http://127.0.0.1:8124/wait.html", "http://127.0.0.1:8123", "/wait.html", false },
        PlaceCase { "QueryBelongsToThePrefix",
            "https://map.baidu.com" + baiduSearch + "pc4.1&qt=con&wd=%E9%A4%90", "http://map.baidu.com",
            baiduSearch, true },
        PlaceCase { "QueryInOtherOrder", "https://map.baidu.com/?reqflag=pcmap&newmap=1&qt=con",
            "https://map.baidu.com", baiduSearch, false },
        PlaceCase { "BlankPage", "about:blank", "https://www.amap.com", "/", false }),
    [](const ::testing::TestParamInfo<PlaceCase> &info) { return std::string(info.param.name); });

// The maker's version text: the built-in address, decoded, unless the
// environment names another.
TEST(SiteTableTest, VersionTextIsTheDecodedBuiltInAddressUnlessOverridden)
{
    const QString builtIn = QStringLiteral("http://www.example.com/orvane/version.txt");
    EXPECT_EQ(SiteTable::defaults().versionText, builtIn);
    {
        // With the variable absent or empty, the built-in address stands.
        ScopedEnv unset("ORVANE_VERSION_URL", QByteArray());
        EXPECT_EQ(SiteTable::fromEnvironment().versionText, builtIn);
    }
    ScopedEnv version("ORVANE_VERSION_URL", "http://127.0.0.1:8123/version.txt");
    EXPECT_EQ(SiteTable::fromEnvironment().versionText, QStringLiteral("http://127.0.0.1:8123/version.txt"));
}

TEST(SiteTableTest, PlaceOfAnOriginIsItsHostAndPort)
{
    // The scheme is dropped and the host is lowercased.
    EXPECT_EQ(SiteTable::placeOf(QStringLiteral("https://Map.Baidu.com")), QStringLiteral("map.baidu.com"));
    // A port given in the origin stays after a colon.
    EXPECT_EQ(SiteTable::placeOf(QStringLiteral("http://127.0.0.1:8123")), QStringLiteral("127.0.0.1:8123"));
}

} // namespace
