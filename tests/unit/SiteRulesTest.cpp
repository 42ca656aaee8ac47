#include "engine/SiteRules.h"

#include "support/QtPrinters.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <functional>
#include <gtest/gtest.h>

namespace {

TEST(SiteRulesTest, EveryBuiltInFilePassesItsOwnChecksAndNamesItsSite)
{
    for (const Site site : Sites::all()) {
        SiteRules::Refusal refusal;
        const auto rules = SiteRules::parse(SiteRules::builtInBytes(site), site, QStringLiteral("x"), &refusal);
        ASSERT_TRUE(rules.has_value()) << SiteRules::fileName(site).toStdString() << ": "
                                       << refusal.pointer.toStdString() << " " << refusal.reason.toStdString();
        EXPECT_EQ(rules->site(), site);
        EXPECT_GE(rules->version(), 1);
        EXPECT_EQ(rules->address(QStringLiteral("start")), QStringLiteral("/"));
        EXPECT_FALSE(rules->probe().isEmpty());
        EXPECT_TRUE(SiteRules::builtIn(site).isBuiltIn());
    }
    EXPECT_EQ(SiteRules::fileName(Site::So360), QStringLiteral("360.json"));
    EXPECT_EQ(SiteRules::siteOfKey(QStringLiteral("360")), Site::So360);
}

// One broken file per kind of fault: each is refused whole, and the refusal
// says where in the file and why.
struct BrokenCase
{
    const char *name;
    std::function<QByteArray()> bytes;
    QString pointer;
    QString reasonPart;
};

void PrintTo(const BrokenCase &c, std::ostream *os)
{
    *os << c.name;
}

QJsonObject sogou()
{
    return QJsonDocument::fromJson(SiteRules::builtInBytes(Site::Sogou)).object();
}

QByteArray changed(const std::function<void(QJsonObject &)> &change)
{
    QJsonObject object = sogou();
    change(object);
    return QJsonDocument(object).toJson();
}

void setIn(QJsonObject &object, const QString &part, const QString &key, const QJsonValue &value)
{
    QJsonObject inner = object.value(part).toObject();
    if (value.isUndefined())
        inner.remove(key);
    else
        inner.insert(key, value);
    object.insert(part, inner);
}

class BrokenRulesTest : public ::testing::TestWithParam<BrokenCase>
{
};

TEST_P(BrokenRulesTest, IsRefusedWithThePlaceAndTheReason)
{
    SiteRules::Refusal refusal;
    const auto rules = SiteRules::parse(GetParam().bytes(), Site::Sogou, QStringLiteral("/data/sites/sogou.json"),
        &refusal);
    EXPECT_FALSE(rules.has_value());
    EXPECT_EQ(refusal.file, QStringLiteral("/data/sites/sogou.json"));
    EXPECT_EQ(refusal.pointer, GetParam().pointer);
    EXPECT_TRUE(refusal.reason.contains(GetParam().reasonPart)) << refusal.reason.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Kinds, BrokenRulesTest,
    ::testing::Values(
        BrokenCase { "NotJson", [] { return QByteArray("{\"site\": \"sogou\", "); }, QString(),
            QStringLiteral("不是有效的 JSON") },
        BrokenCase { "NotAnObject", [] { return QByteArray("[1, 2]"); }, QString(),
            QStringLiteral("不是 JSON 对象") },
        BrokenCase { "LargerThanOneMebibyte",
            [] {
                return changed([](QJsonObject &o) {
                    setIn(o, QStringLiteral("scripts"), QStringLiteral("padding"),
                        QString(int(SiteRules::maxFileBytes), QLatin1Char(' ')));
                });
            },
            QString(), QStringLiteral("1 MiB") },
        BrokenCase { "MissingScript",
            [] {
                return changed([](QJsonObject &o) {
                    setIn(o, QStringLiteral("scripts"), QStringLiteral("result"), QJsonValue::Undefined);
                });
            },
            QStringLiteral("/scripts"), QStringLiteral("不符合规则格式") },
        BrokenCase { "TimingThatIsNoNumber",
            [] {
                return changed([](QJsonObject &o) {
                    setIn(o, QStringLiteral("timings"), QStringLiteral("stallTicks"), QStringLiteral("seven"));
                });
            },
            QStringLiteral("/timings/stallTicks"), QStringLiteral("不符合规则格式") },
        BrokenCase { "AddressNotOnTheSite",
            [] {
                return changed([](QJsonObject &o) {
                    setIn(o, QStringLiteral("addresses"), QStringLiteral("start"),
                        QStringLiteral("https://elsewhere.example/"));
                });
            },
            QStringLiteral("/addresses/start"), QStringLiteral("不符合规则格式") },
        BrokenCase { "UnknownTopLevelPart",
            [] { return changed([](QJsonObject &o) { o.insert(QStringLiteral("extra"), 1); }); }, QString(),
            QStringLiteral("不符合规则格式") },
        BrokenCase { "AnotherSitesRules",
            [] { return changed([](QJsonObject &o) { o.insert(QStringLiteral("site"), QStringLiteral("360")); }); },
            QStringLiteral("/site"), QStringLiteral("360") },
        BrokenCase { "UnknownFormat",
            [] { return changed([](QJsonObject &o) { o.insert(QStringLiteral("format"), 2); }); },
            QStringLiteral("/format"), QStringLiteral("格式版本 2") },
        BrokenCase { "PatternThatDoesNotCompile",
            [] {
                return changed([](QJsonObject &o) {
                    setIn(o, QStringLiteral("patterns"), QStringLiteral("phone"), QStringLiteral("(\\d+"));
                });
            },
            QStringLiteral("/patterns/phone"), QStringLiteral("正则表达式") }),
    [](const ::testing::TestParamInfo<BrokenCase> &info) { return std::string(info.param.name); });

} // namespace
