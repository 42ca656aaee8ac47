/*
 * Checks ContactNumbers::parse, which finds the phone numbers in a contact cell, marks each as
 * mobile or fixed, and splits the cell into a mobile column, a fixed-line column and leftover
 * text. A table of cells pins the exact output for each written form, including extensions,
 * country codes, short service numbers and words around numbers. Besides the libphonenumber
 * matcher, parse has a short way for common forms. Several tests run both routes over hand-written
 * and generated cells and require the same numbers, columns and rest, and they check that common
 * forms do take the short way. The last test checks the fixed-line column's area code split
 * against libphonenumber's own area code length.
 */
#include "export/ContactNumbers.h"

#include "support/QtPrinters.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <phonenumbers/phonenumber.pb.h>
#include <phonenumbers/phonenumberutil.h>

namespace {

// Each number as "E.164,extension|M" for a mobile number or "|F" otherwise.
QStringList summary(const ContactNumbers &found)
{
    QStringList list;
    for (const ContactNumbers::Number &n : found.numbers())
        list.append(ContactNumbers::telValue(n) + (n.mobile ? QStringLiteral("|M") : QStringLiteral("|F")));
    return list;
}

struct CellCase
{
    const char *name;
    QString cell; // as the result table holds it: separators already blanks
    // In the order they stand in the cell, each as summary writes it, with a number found twice
    // listed once.
    QStringList numbers;
    QString mobileColumn;
    // Written as "0", the area code, "-", the subscriber and any "-extension", whatever the cell's
    // spacing or brackets were.
    QString fixedColumn;
    // The words left once the numbers are taken out, joined by single blanks, with lone
    // punctuation dropped.
    QString rest;
};
// Prints only the case name, so a failing case shows that name.
void PrintTo(const CellCase &c, std::ostream *os)
{
    *os << c.name;
}

class ContactNumbersCellTest : public ::testing::TestWithParam<CellCase>
{
};

// Each case fixes all four outputs at once, so a change to any one of them shows up.
TEST_P(ContactNumbersCellTest, FindsEveryNumberAndKeepsTheRest)
{
    const CellCase &c = GetParam();
    const ContactNumbers found = ContactNumbers::parse(c.cell);
    EXPECT_EQ(summary(found), c.numbers);
    EXPECT_EQ(found.mobileColumn(), c.mobileColumn);
    EXPECT_EQ(found.fixedColumn(), c.fixedColumn);
    EXPECT_EQ(found.rest(), c.rest);
}

// Some cases to note: "(0421)1234567" gives "+864211234567|F" and "0421-1234567". A mobile written
// twice in two ways is listed once. "0755-8888" is too short to be a number and stays in the rest.
// A number abroad keeps its "+" form in the fixed column. Service numbers are kept as dialled,
// without "+86", but five digits that are no service line, a year, a post code, or digits inside a
// word stay text. Full-width digits read as plain ones.
INSTANTIATE_TEST_SUITE_P(Cells, ContactNumbersCellTest,
    ::testing::Values(CellCase { "Mobile", "13812345678", { "+8613812345678|M" }, "13812345678", "", "" },
        CellCase { "FixedWithDash", "010-65253310", { "+861065253310|F" }, "", "010-65253310", "" },
        CellCase { "ThreeDigitAreaCode", "0421-1234567", { "+864211234567|F" }, "", "0421-1234567", "" },
        // The table puts a blank before "(", and trims it off at the start.
        CellCase { "Bracketed", "(0421)1234567", { "+864211234567|F" }, "", "0421-1234567", "" },
        CellCase { "WrittenWithBlanks", "010 6525 3310", { "+861065253310|F" }, "", "010-65253310", "" },
        CellCase {
            "CountryCodeWithBlanks", "+86 10 1234 5678", { "+861012345678|F" }, "", "010-12345678", "" },
        CellCase {
            "MobileWithCountryCode", "+86 138 1234 5678", { "+8613812345678|M" }, "13812345678", "", "" },
        CellCase {
            "MobileWithBareCountryCode", "86-13812345678", { "+8613812345678|M" }, "13812345678", "", "" },
        CellCase {
            "DashExtension", "010-65253310-8001", { "+861065253310,8001|F" }, "", "010-65253310-8001", "" },
        CellCase {
            "WordExtension", "010-65253310 ext. 12", { "+861065253310,12|F" }, "", "010-65253310-12", "" },
        CellCase { "FixedAndMobile", "028-85550001 13800000001", { "+862885550001|F", "+8613800000001|M" },
            "13800000001", "028-85550001", "" },
        CellCase { "TwoMobiles", "13812345678 13912345678", { "+8613812345678|M", "+8613912345678|M" },
            "13812345678 13912345678", "", "" },
        CellCase {
            "SameNumberTwice", "13812345678 138 1234 5678", { "+8613812345678|M" }, "13812345678", "", "" },
        CellCase { "TwoFixedWrittenWithBlanks", "021-6123 4567 021-6123 4568",
            { "+862161234567|F", "+862161234568|F" }, "", "021-61234567 021-61234568", "" },
        CellCase { "ExtensionThenMobile", "010-65253310-8001 13812345678",
            { "+861065253310,8001|F", "+8613812345678|M" }, "13812345678", "010-65253310-8001", "" },
        CellCase { "BracketedWithBlanks", "(028) 8555 0001", { "+862885550001|F" }, "", "028-85550001", "" },
        CellCase { "SharedCost", "400-800-8888", { "+864008008888|F" }, "", "400-800-8888", "" },
        CellCase { "Abroad", "+852 2123 4567", { "+85221234567|F" }, "", "+85221234567", "" },
        CellCase { "TruncatedNumberIsKept", "0755-8888 13800138000", { "+8613800138000|M" }, "13800138000",
            "", "0755-8888" },
        // Short service numbers, as libphonenumber's short-number data knows
        // them: a fixed line each, kept as dialled.
        CellCase { "ServiceNumber", "95555", { "95555|F" }, "", "95555", "" },
        CellCase { "CarrierNumber", "10086", { "10086|F" }, "", "10086", "" },
        CellCase { "PublicServiceLine", "12345", { "12345|F" }, "", "12345", "" },
        CellCase { "FiveDigitsOutsideTheServiceLinesStayText", "12456", {}, "", "", "12456" },
        CellCase { "ServiceNumberWithWords", "电话 95555 转 8", { "95555|F" }, "", "95555", "电话 转 8" },
        CellCase { "MobileAndServiceNumber", "13812345678 95588", { "+8613812345678|M", "95588|F" },
            "13812345678", "95588", "" },
        CellCase { "YearIsNoServiceNumber", "2023 年", {}, "", "", "2023 年" },
        CellCase { "PostCodeIsNoServiceNumber", "邮编 610000", {}, "", "", "邮编 610000" },
        CellCase { "ServiceNumberInsideAWordIsKept", "No95555", {}, "", "", "No95555" },
        CellCase { "WordsAround", "tel 13812345678 (night)", { "+8613812345678|M" }, "13812345678", "",
            "tel (night)" },
        CellCase { "OnlyPunctuationLeft", "- 13812345678 -", { "+8613812345678|M" }, "13812345678", "", "" },
        CellCase {
            "FullWidthDigits", "１３８１２３４５６７８", { "+8613812345678|M" }, "13812345678", "", "" },
        CellCase { "Empty", "", {}, "", "", "" }),
    [](const ::testing::TestParamInfo<CellCase> &info) { return std::string(info.param.name); });

// An unpaired high surrogate at the end does not stop the number before it from being found, and
// it is kept unchanged in the rest.
TEST(ContactNumbersTest, LoneSurrogateInTheCellStaysInTheRest)
{
    const QString cell = QStringLiteral("13812345678 x") + QChar(0xD800);
    const ContactNumbers found = ContactNumbers::parse(cell);
    EXPECT_EQ(summary(found), QStringList { "+8613812345678|M" });
    EXPECT_EQ(found.rest(), QStringLiteral("x") + QChar(0xD800));
}

// Reads the cell both ways and expects the same numbers, columns and rest;
// whether the cell went the short way.
bool expectSameAsTheMatcher(const QString &cell)
{
    // The default route may take the short way; MatcherOnly forces every cell through the matcher,
    // so the two results are compared in full.
    const ContactNumbers fast = ContactNumbers::parse(cell);
    const ContactNumbers matcher = ContactNumbers::parse(cell, ContactNumbers::Route::MatcherOnly);
    EXPECT_EQ(summary(fast), summary(matcher)) << cell.toStdString();
    EXPECT_EQ(fast.mobileColumn(), matcher.mobileColumn()) << cell.toStdString();
    EXPECT_EQ(fast.fixedColumn(), matcher.fixedColumn()) << cell.toStdString();
    EXPECT_EQ(fast.rest(), matcher.rest()) << cell.toStdString();
    // Returned so that callers can count how many cells went the short way.
    return fast.tookShortWay();
}

// A cell of the table under a name for its row.
struct NamedCell
{
    const char *name;
    QString cell;
};
// Prints only the name when a case fails.
void PrintTo(const NamedCell &c, std::ostream *os)
{
    *os << c.name;
}

// The forms sites write most are read the short way, past the matcher; each
// must come to exactly what the matcher finds, alone and next to the others.
class ContactNumbersShortWayTest : public ::testing::Test
{
protected:
    // "+86" numbers, area codes with "0" and brackets, blanks between the
    // groups, dash extensions, 400 and 800 numbers, the plain forms, and
    // pieces that are no number.
    static QStringList forms(int i)
    {
        // A mix of two- and three-digit area codes; the subscriber's length below follows from the
        // one chosen.
        static const QStringList areas = { "10", "20", "21", "28", "311", "371", "421", "512", "755", "769",
            "851", "898", "991", "108", "300" };
        const QString area = areas[i % areas.size()];
        // Spreads digits across cases. For i = 1, v is 7919.
        const int v = (i * 7919) % 10000000;
        // A first digit from 2 to 9, then v padded to seven digits after a two-digit area code, or
        // six otherwise. For i = 1 (area "20"), this gives "3" + "0007919" = "30007919".
        const QString subscriber = QString::number(2 + i % 8)
            + QStringLiteral("%1").arg(v, area.size() == 2 ? 7 : 6, 10, QLatin1Char('0'));
        // "1", a second digit from 3 to 9, then nine padded digits. For i = 1: v * 13 = 102947,
        // giving "14000102947".
        const QString mobile
            = QStringLiteral("1%1%2").arg(3 + i % 7).arg(v * 13 % 1000000000, 9, 10, QLatin1Char('0'));
        // The first four subscriber digits and the rest, for forms written in groups; for i = 1
        // these are "3000" and "7919".
        const QString head = subscriber.left(4);
        const QString tail = subscriber.mid(4);
        // From 1 to 999999, so extensions of one to six digits appear.
        const QString extension = QString::number(1 + i % 999999);
        // The same number is written in many ways, so one value of i tests every spelling of it.
        return { mobile, "0" + area + "-" + subscriber, "(0" + area + ")" + subscriber,
            "0" + area + "-" + subscriber + "-" + extension, "(0" + area + ")" + subscriber + "-" + extension,
            "+86 " + area + " " + head + " " + tail, "0" + area + " " + head + " " + tail,
            "(0" + area + ") " + head + " " + tail, "0" + area + "-" + head + " " + tail,
            "+86 " + mobile.left(3) + " " + mobile.mid(3, 4) + " " + mobile.mid(7),
            mobile.left(3) + " " + mobile.mid(3, 4) + " " + mobile.mid(7), "+86" + mobile,
            "+86" + area + subscriber, "0" + area + subscriber, "+86 " + area + " " + subscriber,
            QStringLiteral("400-%1-%2").arg(100 + i % 900).arg(1000 + v % 9000),
            QStringLiteral("800 %1 %2").arg(100 + i % 900).arg(1000 + v % 9000),
            QStringLiteral("400%1").arg(v, 7, 10, QLatin1Char('0')),
            "+86 " + area + " " + head + " " + tail + "-" + extension, QString::number(v % 100000), "95555",
            QString::number(v) + QString::number(v) };
    }
};

TEST_F(ContactNumbersShortWayTest, AgreesWithTheMatcher)
{
    // Hand-picked cells near the edges of the short way: eleven digits with no carrier, a short
    // subscriber, area codes of no place, and extensions after groups.
    QStringList cells = { "13812345678", "010-65253310", "(0421)1234567", "0755-88888888",
        "028-85550001 13800000001", "13812345678 13912345678 (010)65253310", "12345678901", "010-1234567",
        "0755-1234567", "(021)61234567", "001-12345678", "0999-1234567", "14512345678", "17400012345",
        "19912345678", "16612345678", "0851-2231324-7", "(0851) 7789 085-2", "+86 25 9731 4170-343268" };
    // 300 mobiles and dash fixed lines. For i = 1, v is 7919, giving "14000007919" and
    // "047-2007919". The area part runs from 010 to 0999, so many codes belong to no place.
    for (int i = 0; i < 300; ++i) {
        const int v = (i * 7919) % 100000000;
        cells.append(QStringLiteral("1%1%2").arg(3 + i % 7).arg(v, 9, 10, QLatin1Char('0')));
        cells.append(QStringLiteral("0%1-%2").arg(10 + (i * 37) % 990).arg(2000000 + v % 8000000));
    }
    // Every form alone, and one to three of them side by side in a cell.
    for (int i = 0; i < 400; ++i) {
        // Every form of i on its own, then a row of one to three forms taken from other values of
        // i.
        const QStringList some = forms(i);
        cells.append(some);
        QStringList row;
        for (int k = 0; k <= i % 3; ++k)
            row.append(forms(i * 31 + k * 7)[(i * 7 + k * 13) % some.size()]);
        cells.append(row.join(QLatin1Char(' ')));
    }
    int shortWay = 0;
    for (const QString &cell : cells)
        shortWay += expectSameAsTheMatcher(cell) ? 1 : 0;
    // A loose bound: agreement is checked for every cell above, and this only makes sure the short
    // way is used at all.
    EXPECT_GT(shortWay, cells.size() / 2) << "the sample goes mostly the short way";
}

// One corpus of contact cells as the maps write them: every form the short
// way reads, several in a cell, and odd ones near them that it must leave to
// the matcher. Whichever way a cell goes, it comes to what the matcher alone
// finds.
class ContactNumbersCorpusTest : public ::testing::TestWithParam<NamedCell>
{
};

// Only agreement is checked here; the route taken and the numbers found are left to the other
// tests.
TEST_P(ContactNumbersCorpusTest, ShortWayAndMatcherAgree)
{
    expectSameAsTheMatcher(GetParam().cell);
}

// Ordinary forms sit beside near misses (wrong lengths, odd separators, country code spellings,
// full-width text, numbers run together) that test where the short way must give up and leave the
// cell to the matcher.
INSTANTIATE_TEST_SUITE_P(Cells, ContactNumbersCorpusTest,
    ::testing::Values(NamedCell { "Mobile", QStringLiteral("13812345678") },
        NamedCell { "FixedWithExtension", QStringLiteral("028-85550001-8001") },
        NamedCell { "BracketedAreaCodeInGroups", QStringLiteral("(028) 8555 0001") },
        NamedCell { "CountryCodeInGroups", QStringLiteral("+86 28 8555 0001") },
        NamedCell { "SharedCostWithDashes", QStringLiteral("400-800-1234") },
        NamedCell { "MobileInGroups", QStringLiteral("138 1234 5678") },
        NamedCell { "MobileWithCountryCode", QStringLiteral("+8613812345678") },
        NamedCell { "MobileWithCountryCodeInGroups", QStringLiteral("+86 138 1234 5678") },
        NamedCell { "FixedWithDash", QStringLiteral("010-65253310") },
        NamedCell { "FixedBracketed", QStringLiteral("(0421)1234567") },
        NamedCell { "FixedBracketedWithExtension", QStringLiteral("(028)85550001-123") },
        NamedCell { "FixedRunTogether", QStringLiteral("02885550001") },
        NamedCell { "FixedAreaCodeInGroups", QStringLiteral("028 8555 0001") },
        NamedCell { "FixedDashThenGroups", QStringLiteral("021-6123 4567") },
        NamedCell { "FixedWithCountryCodeRunTogether", QStringLiteral("+862885550001") },
        NamedCell { "FixedWithCountryCodeThenNumber", QStringLiteral("+86 28 85550001") },
        NamedCell { "TollFreeInGroups", QStringLiteral("800 810 1234") },
        NamedCell { "SharedCostRunTogether", QStringLiteral("4008001234") },
        NamedCell { "CountryCodeGroupsWithExtension", QStringLiteral("+86 28 8555 0001-12") },
        NamedCell { "FourDigitAreaCode", QStringLiteral("0755-88888888") },
        NamedCell { "SevenDigitSubscriber", QStringLiteral("0421-1234567") },
        NamedCell { "FixedAndMobile", QStringLiteral("028-85550001 13800000001") },
        NamedCell { "TwoMobiles", QStringLiteral("13812345678 13912345678") },
        NamedCell { "ThreeForms", QStringLiteral("13812345678 +86 28 8555 0001 (028)85550002-12") },
        NamedCell { "SameNumberTwoWays", QStringLiteral("13812345678 138 1234 5678") },
        NamedCell { "TwoFixedInGroups", QStringLiteral("021-6123 4567 021-6123 4568") },
        NamedCell { "HotlineAndBranch", QStringLiteral("400-820-3800 028-86661234") },
        NamedCell { "MobileWithDashes", QStringLiteral("138-1234-5678") },
        NamedCell { "MobileSplitOddly", QStringLiteral("1381234 5678") },
        NamedCell { "MobileFourThreeFour", QStringLiteral("1381 234 5678") },
        NamedCell { "FixedWithDashesInside", QStringLiteral("028-8555-0001") },
        NamedCell { "BracketThenDash", QStringLiteral("(028)-85550001") },
        NamedCell { "TrunkZeroAfterCountryCode", QStringLiteral("+86 010 6525 3310") },
        NamedCell { "CountryCodeWithDashes", QStringLiteral("+86-28-85550001") },
        NamedCell { "BareCountryCode", QStringLiteral("86-13812345678") },
        NamedCell { "InternationalPrefix", QStringLiteral("0086 28 8555 0001") },
        NamedCell { "BracketedCountryCode", QStringLiteral("(+86) 13812345678") },
        NamedCell { "Abroad", QStringLiteral("+852 2123 4567") },
        NamedCell { "AbroadMobile", QStringLiteral("+1 415 555 2671") },
        NamedCell { "WordExtension", QStringLiteral("010-65253310 ext. 12") },
        NamedCell { "ChineseExtension", QStringLiteral("010-65253310 转 8001") },
        NamedCell { "ExtensionOneDigit", QStringLiteral("0851-2231324-7") },
        NamedCell { "ExtensionAfterGroups", QStringLiteral("(0851) 7789 085-2") },
        NamedCell { "LongExtension", QStringLiteral("+86 25 9731 4170-343268") },
        NamedCell { "ExtensionTooLong", QStringLiteral("028-85550001-1234567") },
        NamedCell { "ExtensionOnMobile", QStringLiteral("13812345678-123") },
        NamedCell { "TooLongMobile", QStringLiteral("138123456789") },
        NamedCell { "TooShortMobile", QStringLiteral("1381234567") },
        NamedCell { "MobileOfNoCarrier", QStringLiteral("12012345678") },
        NamedCell { "NewPrefixMobile", QStringLiteral("19912345678") },
        NamedCell { "DataOnlyPrefix", QStringLiteral("14512345678") },
        NamedCell { "SatellitePrefix", QStringLiteral("17400012345") },
        NamedCell { "AreaCodeOfNoPlace", QStringLiteral("0999-1234567") },
        NamedCell { "DoubleZeroAreaCode", QStringLiteral("001-12345678") },
        NamedCell { "ShortSubscriber", QStringLiteral("010-1234567") },
        NamedCell { "TruncatedFixed", QStringLiteral("0755-8888 13800138000") },
        NamedCell { "ServiceNumber", QStringLiteral("95555") },
        NamedCell { "CarrierNumber", QStringLiteral("10086") },
        NamedCell { "PublicServiceLine", QStringLiteral("12345") },
        NamedCell { "ServiceNumberAndMobile", QStringLiteral("13812345678 95588") },
        NamedCell { "ServiceNumberWithWords", QStringLiteral("电话 95555 转 8") },
        NamedCell { "PostCode", QStringLiteral("邮编 610000") },
        NamedCell { "Year", QStringLiteral("2023 年") },
        NamedCell { "WordsAround", QStringLiteral("tel 13812345678 (night)") },
        NamedCell { "DashesAround", QStringLiteral("- 13812345678 -") },
        NamedCell { "FullWidthDigits", QStringLiteral("１３８１２３４５６７８") },
        NamedCell { "FullWidthFixed", QStringLiteral("０２８－８５５５０００１") },
        NamedCell { "EmDash", QStringLiteral("028—85550001") },
        NamedCell { "DotsBetweenGroups", QStringLiteral("028.8555.0001") },
        NamedCell { "TwoMobilesRunTogether", QStringLiteral("1381234567813912345678") },
        NamedCell { "DigitsOnly", QStringLiteral("12345678901234") },
        NamedCell { "Empty", QStringLiteral("") }, NamedCell { "BlanksOnly", QStringLiteral("   ") },
        NamedCell { "NoNumber", QStringLiteral("暂无") },
        NamedCell { "LetterInsideNumber", QStringLiteral("138l2345678") },
        NamedCell { "ColonPrefix", QStringLiteral(":13812345678") },
        NamedCell { "TrailingText", QStringLiteral("13812345678(微信同号)") }),
    [](const ::testing::TestParamInfo<NamedCell> &info) { return std::string(info.param.name); });

class ContactNumbersShortFormTest : public ::testing::TestWithParam<NamedCell>
{
};

// What sites write most never costs the matcher's time.
TEST_P(ContactNumbersShortFormTest, TakesTheShortWay)
{
    // Uses the default route, which must choose the short way for these forms and still find at
    // least one number.
    const ContactNumbers found = ContactNumbers::parse(GetParam().cell);
    EXPECT_TRUE(found.tookShortWay());
    EXPECT_FALSE(found.numbers().isEmpty());
}

// The forms here must each take the short way, unlike some in the corpus, which may go to the
// matcher.
INSTANTIATE_TEST_SUITE_P(Forms, ContactNumbersShortFormTest,
    ::testing::Values(NamedCell { "Mobile", "13812345678" }, NamedCell { "Fixed", "028-85550001" },
        NamedCell { "Bracketed", "(028)85550001" }, NamedCell { "CountryCodeWithBlanks", "+86 28 1234 5678" },
        NamedCell { "AreaCodeWithBlanks", "028 8555 0001" },
        NamedCell { "BracketedWithBlanks", "(028) 8555 0001" },
        NamedCell { "MobileWithCountryCode", "+86 138 1234 5678" },
        NamedCell { "MobileInGroups", "138 1234 5678" }, NamedCell { "Extension", "(028)85550001-123" },
        NamedCell { "SharedCost", "400-800-1234" }, NamedCell { "TollFreeWithBlanks", "800 810 1234" },
        NamedCell { "DashThenBlank", "021-6123 4567" },
        NamedCell { "ThreeForms", "13812345678 +86 28 8555 0001 (028)85550002-12" }),
    [](const ::testing::TestParamInfo<NamedCell> &info) { return std::string(info.param.name); });

TEST(ContactNumbersTest, CellWithTooFewDigitsHasNoNumberAndKeepsItsText)
{
    // Four digits can form no number, so the short way settles the cell with nothing found and
    // keeps all its text.
    const ContactNumbers found = ContactNumbers::parse(QStringLiteral("电话 9555 转 8"));
    EXPECT_TRUE(found.numbers().isEmpty());
    EXPECT_EQ(found.rest(), QStringLiteral("电话 9555 转 8"));
    EXPECT_TRUE(found.tookShortWay());
}

// The fixed-line column takes its area code length from a class of numbers
// (length and first three digits); every number of a class must agree with
// what libphonenumber says of that number itself.
TEST(ContactNumbersTest, AreaCodeClassesAgreeWithLibphonenumber)
{
    using i18n::phonenumbers::PhoneNumber;
    using i18n::phonenumbers::PhoneNumberUtil;
    // Builds 10- and 11-digit national numbers from every three-digit prefix and four tails. Only
    // those that libphonenumber types as FIXED_LINE are compared.
    const PhoneNumberUtil &util = *PhoneNumberUtil::GetInstance();
    int checked = 0;
    for (int prefix = 100; prefix <= 999; ++prefix) {
        for (const char *tail : { "2345678", "86420135", "5550123", "91827364" }) {
            const std::string national = std::to_string(prefix) + tail;
            PhoneNumber number;
            number.set_country_code(86);
            // set_national_number takes an integer; these strings hold only digits and no leading
            // zero, since the prefix is at least 100.
            number.set_national_number(std::stoull(national));
            if (util.GetNumberType(number) != PhoneNumberUtil::FIXED_LINE)
                continue;
            // For example, with a prefix of 282, a tail of "2345678" and an area length of 2, the
            // expected column is "028-22345678".
            const int area = util.GetLengthOfGeographicalAreaCode(number);
            const QString expected = QStringLiteral("0%1-%2")
                                         .arg(QString::fromStdString(national.substr(0, size_t(area))))
                                         .arg(QString::fromStdString(national.substr(size_t(area))));
            // The cell is given as "+86" and the run-together digits, so the split comes from the
            // number's class and not from the way it is written.
            EXPECT_EQ(
                ContactNumbers::parse(QStringLiteral("+86") + QString::fromStdString(national)).fixedColumn(),
                expected);
            ++checked;
        }
    }
    // A floor on the FIXED_LINE numbers checked, out of 3600 tried, so the test cannot pass by
    // checking almost nothing.
    EXPECT_GT(checked, 500) << "the sample reaches most classes";
}

} // namespace
