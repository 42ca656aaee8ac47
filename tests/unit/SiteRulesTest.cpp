/*
 * Tests SiteRules parsing and PagePick. Every built-in file must parse for its own site and hold
 * no script text. Each written form of a pick must survive fromJson and toJson unchanged. Broken
 * files, made by editing a built-in file's JSON with changed and setIn, must be refused with the
 * source path, a JSON pointer to the faulty part, and a reason. parse takes the bytes, the site
 * expected, a source path and a Refusal to fill, and returns an empty optional on refusal.
 */
#include "engine/SiteRules.h"

#include "support/QtPrinters.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <functional>
#include <gtest/gtest.h>

namespace {

TEST(SiteRulesTest, EveryBuiltInFilePassesItsOwnChecksAndIsReadIntoItsParts)
{
    for (const Site site : Sites::all()) {
        SiteRules::Refusal refusal;
        // The source path "x" only labels the result; a built-in file parses the same under any
        // path.
        const auto rules
            = SiteRules::parse(SiteRules::builtInBytes(site), site, QStringLiteral("x"), &refusal);
        ASSERT_TRUE(rules.has_value())
            << SiteRules::fileName(site).toStdString() << ": " << refusal.pointer.toStdString() << " "
            << refusal.reason.toStdString();
        EXPECT_EQ(rules->site(), site);
        // Every built-in file is at version 2, the version updates must pass to be used.
        EXPECT_EQ(rules->version(), 2);
        EXPECT_EQ(rules->addresses().start, QStringLiteral("/"));
        EXPECT_TRUE(rules->page().searchBox.set);
        EXPECT_TRUE(rules->page().item.set);
        EXPECT_TRUE(rules->page().nextPage.set);
        // Both timings are at least 100 ms in every built-in file.
        EXPECT_GE(rules->timings().tickMs, 100);
        EXPECT_GE(rules->timings().turnPatienceMs, 100);
        EXPECT_TRUE(SiteRules::builtIn(site).isBuiltIn());
        // What no selector can say is a feature of the site's own driver.
        EXPECT_EQ(rules->placeDetails().has_value(), site == Site::Gaode);
        EXPECT_EQ(rules->capturedRequests().has_value(), site == Site::Baidu);
        EXPECT_EQ(rules->codeEntry().has_value(), site == Site::Tengxun);
    }
    // So360's file and key are both named 360, not after the enum name.
    EXPECT_EQ(SiteRules::fileName(Site::So360), QStringLiteral("360.json"));
    EXPECT_EQ(SiteRules::siteOfKey(QStringLiteral("360")), Site::So360);
}

// The rules hold data only: no file carries script text for the page.
TEST(SiteRulesTest, NoBuiltInFileHoldsScript)
{
    for (const Site site : Sites::all()) {
        const QString text = QString::fromUtf8(SiteRules::builtInBytes(site));
        // Any of these substrings in the decoded file text fails the test for that site.
        for (const char *script : { "app.", "$j", "function", ".click(", "jQuery", "<script" })
            EXPECT_FALSE(text.contains(QLatin1String(script)))
                << SiteRules::fileName(site).toStdString() << ": " << script;
    }
}

// A pick written as a selector alone, or spelt out, is read the same way the
// page script is handed it: every part named.
struct PickCase
{
    // Name used for the generated test name.
    const char *name;
    // JSON text of the pick, either a bare string or an object.
    const char *json;
    // Expected fields after parsing; an empty string means the part is not set.
    const char *css;
    PagePick::Take take;
    const char *attribute;
    const char *text;
    const char *contains;
};

class PagePickTest : public ::testing::TestWithParam<PickCase>
{
};

TEST_P(PagePickTest, IsReadAndHandedOnWhole)
{
    const PickCase &c = GetParam();
    // Wrapped in brackets so a bare JSON string such as "div.rstOne" parses as the first array
    // element.
    const QJsonValue value = QJsonDocument::fromJson(QByteArray("[") + c.json + "]").array().at(0);
    const PagePick pick = PagePick::fromJson(value);
    EXPECT_TRUE(pick.set);
    EXPECT_EQ(pick.css, QString::fromUtf8(c.css));
    EXPECT_EQ(pick.take, c.take);
    EXPECT_EQ(pick.attribute, QString::fromUtf8(c.attribute));
    EXPECT_EQ(pick.text, QString::fromUtf8(c.text));
    EXPECT_EQ(pick.contains, QString::fromUtf8(c.contains));
    // toJson spells every part out: take is written even when it defaulted to Text, and reading it
    // back gives the same take.
    const QJsonObject handed = pick.toJson();
    EXPECT_EQ(handed.value(QStringLiteral("css")).toString(), QString::fromUtf8(c.css));
    EXPECT_FALSE(handed.value(QStringLiteral("take")).toString().isEmpty());
    EXPECT_EQ(PagePick::fromJson(handed).take, c.take);
}

// A bare selector reads as Take::Text, and a pick with only take and attribute has an empty css,
// meaning the item itself.
INSTANTIATE_TEST_SUITE_P(Forms, PagePickTest,
    ::testing::Values(
        PickCase { "SelectorAlone", "\"div.rstOne\"", "div.rstOne", PagePick::Take::Text, "", "", "" },
        PickCase { "FirstChildText", "{\"css\": \"div.title\", \"take\": \"firstChildText\"}", "div.title",
            PagePick::Take::FirstChildText, "", "", "" },
        PickCase { "AttributeOfTheItemItself", "{\"take\": \"attribute\", \"attribute\": \"id\"}", "",
            PagePick::Take::Attribute, "id", "", "" },
        PickCase { "LinkByItsText", "{\"css\": \"a.InlineBlock\", \"text\": \"下一页\"}", "a.InlineBlock",
            PagePick::Take::Text, "", "下一页", "" },
        PickCase { "MarkerHoldingAText", "{\"css\": \"span.form-txt\", \"contains\": \"请拖动\"}",
            "span.form-txt", PagePick::Take::Text, "", "", "请拖动" }),
    [](const ::testing::TestParamInfo<PickCase> &info) { return std::string(info.param.name); });

TEST(SiteRulesTest, ThePageScriptIsHandedTheSelectorsTheRulesNameAndEveryVerificationMarker)
{
    const SiteRules &gaode = SiteRules::builtIn(Site::Gaode);
    // Gaode's page selectors, as handed to the page script, include id but not phone, and list one
    // verification marker.
    const QJsonObject page = gaode.page().toJson();
    EXPECT_TRUE(page.contains(QStringLiteral("id")));
    EXPECT_FALSE(page.contains(QStringLiteral("phone")));
    EXPECT_EQ(page.value(QStringLiteral("verification")).toArray().size(), 1);
    // Sogou's page lists no verification markers.
    EXPECT_EQ(SiteRules::builtIn(Site::Sogou)
                  .page()
                  .toJson()
                  .value(QStringLiteral("verification"))
                  .toArray()
                  .size(),
        0);
}

// One broken file per kind of fault: each is refused whole, and the refusal
// names the place in the file (a JSON pointer down to the part missing,
// misspelt or wrong) and says why.
struct BrokenCase
{
    // Name used for the generated test name.
    const char *name;
    // Produces the bytes at test time, so large or edited files are built only when the row runs.
    std::function<QByteArray()> bytes;
    // Expected JSON pointer; empty when the fault lies with the file as a whole.
    QString pointer;
    QString reasonPart;
    // Site the file is parsed for; Sogou unless a row names another.
    Site site = Site::Sogou;
};

void PrintTo(const BrokenCase &c, std::ostream *os)
{
    *os << c.name;
}

// Parses the site's built-in file, applies the change, and serializes it again, so the result
// differs from a valid file only by the change.
QByteArray changed(Site site, const std::function<void(QJsonObject &)> &change)
{
    QJsonObject object = QJsonDocument::fromJson(SiteRules::builtInBytes(site)).object();
    change(object);
    return QJsonDocument(object).toJson();
}

QByteArray changed(const std::function<void(QJsonObject &)> &change)
{
    return changed(Site::Sogou, change);
}

// value().toObject() returns a copy, so the edited inner object must be inserted back.
// QJsonValue::Undefined removes the key instead of setting it.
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
    const auto rules = SiteRules::parse(
        GetParam().bytes(), GetParam().site, QStringLiteral("/data/sites/sogou.json"), &refusal);
    EXPECT_FALSE(rules.has_value());
    EXPECT_EQ(refusal.file, QStringLiteral("/data/sites/sogou.json"));
    EXPECT_EQ(refusal.pointer, GetParam().pointer);
    EXPECT_TRUE(refusal.reason.contains(GetParam().reasonPart)) << refusal.reason.toStdString();
}

// Besides the rows with set-up lines, format 1 is refused at /format with a reason naming
// --export-site-rules, and format 3 with a reason naming that format number.
INSTANTIATE_TEST_SUITE_P(Kinds, BrokenRulesTest,
    ::testing::Values(BrokenCase { "NotJson", [] { return QByteArray("{\"site\": \"sogou\", "); }, QString(),
                          QStringLiteral("不是有效的 JSON") },
        BrokenCase {
            "NotAnObject", [] { return QByteArray("[1, 2]"); }, QString(), QStringLiteral("不是 JSON 对象") },
        BrokenCase { "LargerThanOneMebibyte",
            [] {
                return changed([](QJsonObject &o) {
                    // A title of maxFileBytes characters puts the serialized file over the limit;
                    // the pointer is empty because the size is judged for the whole file.
                    setIn(o, QStringLiteral("page"), QStringLiteral("title"),
                        QString(int(SiteRules::maxFileBytes), QLatin1Char('a')));
                });
            },
            QString(), QStringLiteral("1 MiB") },
        BrokenCase { "MissingSelector",
            [] {
                return changed([](QJsonObject &o) {
                    // Removing page/item makes a required selector missing, refused at its own
                    // pointer.
                    setIn(o, QStringLiteral("page"), QStringLiteral("item"), QJsonValue::Undefined);
                });
            },
            QStringLiteral("/page/item"), QStringLiteral("不符合规则格式") },
        BrokenCase { "MisspeltSelector",
            [] {
                return changed([](QJsonObject &o) {
                    // nextpage is an extra key beside the real nextPage; unknown keys are refused,
                    // not ignored.
                    setIn(o, QStringLiteral("page"), QStringLiteral("nextpage"), QStringLiteral("#nextpage"));
                });
            },
            QStringLiteral("/page/nextpage"), QStringLiteral("不符合规则格式") },
        BrokenCase { "MisspeltTiming",
            [] {
                return changed([](QJsonObject &o) {
                    // An unknown timing key is refused at /timings/stallTick.
                    setIn(o, QStringLiteral("timings"), QStringLiteral("stallTick"), 7);
                });
            },
            QStringLiteral("/timings/stallTick"), QStringLiteral("不符合规则格式") },
        BrokenCase { "TimingThatIsNoNumber",
            [] {
                return changed([](QJsonObject &o) {
                    // stallTicks given a string where a number is needed is refused at its
                    // pointer.
                    setIn(
                        o, QStringLiteral("timings"), QStringLiteral("stallTicks"), QStringLiteral("seven"));
                });
            },
            QStringLiteral("/timings/stallTicks"), QStringLiteral("不符合规则格式") },
        BrokenCase { "MissingTiming",
            [] {
                return changed([](QJsonObject &o) {
                    setIn(o, QStringLiteral("timings"), QStringLiteral("turnPatienceMs"),
                        QJsonValue::Undefined);
                });
            },
            QStringLiteral("/timings/turnPatienceMs"), QStringLiteral("不符合规则格式") },
        BrokenCase { "UnknownWayToTakeAValue",
            [] {
                return changed([](QJsonObject &o) {
                    // innerHTML is not a known take, so the pointer goes down to /page/title/take.
                    setIn(o, QStringLiteral("page"), QStringLiteral("title"),
                        QJsonObject { { QStringLiteral("css"), QStringLiteral("div.title") },
                            { QStringLiteral("take"), QStringLiteral("innerHTML") } });
                });
            },
            QStringLiteral("/page/title/take"), QStringLiteral("不符合规则格式") },
        BrokenCase { "AddressNotOnTheSite",
            [] {
                return changed([](QJsonObject &o) {
                    // An absolute address on another host is refused, while built-in addresses are
                    // paths such as "/".
                    setIn(o, QStringLiteral("addresses"), QStringLiteral("start"),
                        QStringLiteral("https://elsewhere.example/"));
                });
            },
            QStringLiteral("/addresses/start"), QStringLiteral("不符合规则格式") },
        BrokenCase { "ScriptTextOfTheOldFormat",
            [] {
                return changed([](QJsonObject &o) {
                    // An old-format scripts object is refused at /scripts, so no script text can
                    // come in through a rules file.
                    o.insert(QStringLiteral("scripts"),
                        QJsonObject {
                            { QStringLiteral("result"), QStringLiteral("app.updateStep(\"4\");") } });
                });
            },
            QStringLiteral("/scripts"), QStringLiteral("不符合规则格式") },
        BrokenCase { "AnotherSitesRules",
            [] {
                return changed(
                    [](QJsonObject &o) { o.insert(QStringLiteral("site"), QStringLiteral("360")); });
            },
            QStringLiteral("/site"), QStringLiteral("360") },
        BrokenCase { "FormatOneWithItsScripts",
            [] { return changed([](QJsonObject &o) { o.insert(QStringLiteral("format"), 1); }); },
            QStringLiteral("/format"), QStringLiteral("--export-site-rules") },
        BrokenCase { "UnknownFormat",
            [] { return changed([](QJsonObject &o) { o.insert(QStringLiteral("format"), 3); }); },
            QStringLiteral("/format"), QStringLiteral("格式版本 3") },
        BrokenCase { "PatternThatDoesNotCompile",
            [] {
                return changed([](QJsonObject &o) {
                    // An unbalanced parenthesis keeps the pattern from compiling, and it is
                    // refused at its pointer.
                    setIn(o, QStringLiteral("patterns"), QStringLiteral("counter"), QStringLiteral("(\\d+"));
                });
            },
            QStringLiteral("/patterns/counter"), QStringLiteral("正则表达式") },
        BrokenCase { "GaodeWithoutItsPlaceRecords",
            [] {
                // Gaode's rules are parsed for Gaode here; without placeDetails they are refused
                // at /features/placeDetails.
                return changed(Site::Gaode, [](QJsonObject &o) {
                    setIn(
                        o, QStringLiteral("features"), QStringLiteral("placeDetails"), QJsonValue::Undefined);
                });
            },
            QStringLiteral("/features/placeDetails"), QStringLiteral("不符合规则格式"), Site::Gaode },
        BrokenCase { "AFeatureOfAnotherSitesDriver",
            [] {
                return changed([](QJsonObject &o) {
                    // placeDetails on Sogou's rules belongs to another site's driver, so the
                    // refusal points at /features as a whole.
                    setIn(o, QStringLiteral("features"), QStringLiteral("placeDetails"),
                        QJsonObject { { QStringLiteral("tooFast"), QStringLiteral("too fast") } });
                });
            },
            QStringLiteral("/features"), QStringLiteral("不符合规则格式") }),
    [](const ::testing::TestParamInfo<BrokenCase> &info) { return std::string(info.param.name); });

} // namespace
