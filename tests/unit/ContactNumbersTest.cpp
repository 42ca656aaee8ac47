#include "export/ContactNumbers.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <phonenumbers/phonenumber.pb.h>
#include <phonenumbers/phonenumberutil.h>

static void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}
static void PrintTo(const QStringList &list, std::ostream *os)
{
    *os << '[' << list.join(QStringLiteral("|")).toStdString() << ']';
}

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
    QStringList numbers;
    QString mobileColumn;
    QString fixedColumn;
    QString rest;
};
void PrintTo(const CellCase &c, std::ostream *os)
{
    *os << c.name;
}

class ContactNumbersCellTest : public ::testing::TestWithParam<CellCase>
{
};

TEST_P(ContactNumbersCellTest, FindsEveryNumberAndKeepsTheRest)
{
    const CellCase &c = GetParam();
    const ContactNumbers found = ContactNumbers::parse(c.cell);
    EXPECT_EQ(summary(found), c.numbers);
    EXPECT_EQ(found.mobileColumn(), c.mobileColumn);
    EXPECT_EQ(found.fixedColumn(), c.fixedColumn);
    EXPECT_EQ(found.rest(), c.rest);
}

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
        CellCase { "ServiceNumberIsKept", "95555", {}, "", "", "95555" },
        CellCase { "WordsAround", "tel 13812345678 (night)", { "+8613812345678|M" }, "13812345678", "",
            "tel (night)" },
        CellCase { "OnlyPunctuationLeft", "- 13812345678 -", { "+8613812345678|M" }, "13812345678", "", "" },
        CellCase {
            "FullWidthDigits", "１３８１２３４５６７８", { "+8613812345678|M" }, "13812345678", "", "" },
        CellCase { "Empty", "", {}, "", "", "" }),
    [](const ::testing::TestParamInfo<CellCase> &info) { return std::string(info.param.name); });

TEST(ContactNumbersTest, LoneSurrogateInTheCellStaysInTheRest)
{
    const QString cell = QStringLiteral("13812345678 x") + QChar(0xD800);
    const ContactNumbers found = ContactNumbers::parse(cell);
    EXPECT_EQ(summary(found), QStringList { "+8613812345678|M" });
    EXPECT_EQ(found.rest(), QStringLiteral("x") + QChar(0xD800));
}

// Cells made only of plain pieces take the short way past the matcher; it
// must come to exactly what the matcher finds.
TEST(ContactNumbersTest, ShortWayAgreesWithTheMatcher)
{
    QStringList cells = { "13812345678", "010-65253310", "(0421)1234567", "0755-88888888",
        "028-85550001 13800000001", "13812345678 13912345678 (010)65253310", "12345678901", "010-1234567",
        "0755-1234567", "(021)61234567", "001-12345678", "0999-1234567", "14512345678", "17400012345",
        "19912345678", "16612345678" };
    for (int i = 0; i < 300; ++i) {
        const int v = (i * 7919) % 100000000;
        cells.append(QStringLiteral("1%1%2").arg(3 + i % 7).arg(v, 9, 10, QLatin1Char('0')));
        cells.append(QStringLiteral("0%1-%2").arg(10 + (i * 37) % 990).arg(2000000 + v % 8000000));
    }
    for (const QString &cell : cells) {
        const ContactNumbers fast = ContactNumbers::parse(cell);
        const ContactNumbers matcher = ContactNumbers::parse(cell, ContactNumbers::Route::MatcherOnly);
        EXPECT_EQ(summary(fast), summary(matcher)) << cell.toStdString();
        EXPECT_EQ(fast.fixedColumn(), matcher.fixedColumn()) << cell.toStdString();
        EXPECT_EQ(fast.rest(), matcher.rest()) << cell.toStdString();
    }
}

// The fixed-line column takes its area code length from a class of numbers
// (length and first three digits); every number of a class must agree with
// what libphonenumber says of that number itself.
TEST(ContactNumbersTest, AreaCodeClassesAgreeWithLibphonenumber)
{
    using i18n::phonenumbers::PhoneNumber;
    using i18n::phonenumbers::PhoneNumberUtil;
    const PhoneNumberUtil &util = *PhoneNumberUtil::GetInstance();
    int checked = 0;
    for (int prefix = 100; prefix <= 999; ++prefix) {
        for (const char *tail : { "2345678", "86420135", "5550123", "91827364" }) {
            const std::string national = std::to_string(prefix) + tail;
            PhoneNumber number;
            number.set_country_code(86);
            number.set_national_number(std::stoull(national));
            if (util.GetNumberType(number) != PhoneNumberUtil::FIXED_LINE)
                continue;
            const int area = util.GetLengthOfGeographicalAreaCode(number);
            const QString expected = QStringLiteral("0%1-%2")
                                         .arg(QString::fromStdString(national.substr(0, size_t(area))))
                                         .arg(QString::fromStdString(national.substr(size_t(area))));
            EXPECT_EQ(
                ContactNumbers::parse(QStringLiteral("+86") + QString::fromStdString(national)).fixedColumn(),
                expected);
            ++checked;
        }
    }
    EXPECT_GT(checked, 500) << "the sample reaches most classes";
}

} // namespace
