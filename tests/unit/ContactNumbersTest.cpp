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

TEST(ContactNumbersTest, LoneSurrogateInTheCellStaysInTheRest)
{
    const QString cell = QStringLiteral("13812345678 x") + QChar(0xD800);
    const ContactNumbers found = ContactNumbers::parse(cell);
    EXPECT_EQ(summary(found), QStringList { "+8613812345678|M" });
    EXPECT_EQ(found.rest(), QStringLiteral("x") + QChar(0xD800));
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
        static const QStringList areas = { "10", "20", "21", "28", "311", "371", "421", "512", "755", "769",
            "851", "898", "991", "108", "300" };
        const QString area = areas[i % areas.size()];
        const int v = (i * 7919) % 10000000;
        const QString subscriber = QString::number(2 + i % 8)
            + QStringLiteral("%1").arg(v, area.size() == 2 ? 7 : 6, 10, QLatin1Char('0'));
        const QString mobile
            = QStringLiteral("1%1%2").arg(3 + i % 7).arg(v * 13 % 1000000000, 9, 10, QLatin1Char('0'));
        const QString head = subscriber.left(4);
        const QString tail = subscriber.mid(4);
        const QString extension = QString::number(1 + i % 999999);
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
    QStringList cells = { "13812345678", "010-65253310", "(0421)1234567", "0755-88888888",
        "028-85550001 13800000001", "13812345678 13912345678 (010)65253310", "12345678901", "010-1234567",
        "0755-1234567", "(021)61234567", "001-12345678", "0999-1234567", "14512345678", "17400012345",
        "19912345678", "16612345678", "0851-2231324-7", "(0851) 7789 085-2", "+86 25 9731 4170-343268" };
    for (int i = 0; i < 300; ++i) {
        const int v = (i * 7919) % 100000000;
        cells.append(QStringLiteral("1%1%2").arg(3 + i % 7).arg(v, 9, 10, QLatin1Char('0')));
        cells.append(QStringLiteral("0%1-%2").arg(10 + (i * 37) % 990).arg(2000000 + v % 8000000));
    }
    // Every form alone, and one to three of them side by side in a cell.
    for (int i = 0; i < 400; ++i) {
        const QStringList some = forms(i);
        cells.append(some);
        QStringList row;
        for (int k = 0; k <= i % 3; ++k)
            row.append(forms(i * 31 + k * 7)[(i * 7 + k * 13) % some.size()]);
        cells.append(row.join(QLatin1Char(' ')));
    }
    int shortWay = 0;
    for (const QString &cell : cells) {
        const ContactNumbers fast = ContactNumbers::parse(cell);
        const ContactNumbers matcher = ContactNumbers::parse(cell, ContactNumbers::Route::MatcherOnly);
        shortWay += fast.tookShortWay() ? 1 : 0;
        EXPECT_EQ(summary(fast), summary(matcher)) << cell.toStdString();
        EXPECT_EQ(fast.mobileColumn(), matcher.mobileColumn()) << cell.toStdString();
        EXPECT_EQ(fast.fixedColumn(), matcher.fixedColumn()) << cell.toStdString();
        EXPECT_EQ(fast.rest(), matcher.rest()) << cell.toStdString();
    }
    EXPECT_GT(shortWay, cells.size() / 2) << "the sample goes mostly the short way";
}

struct ShortFormCase
{
    const char *name;
    QString cell;
};
void PrintTo(const ShortFormCase &c, std::ostream *os)
{
    *os << c.name;
}

class ContactNumbersShortFormTest : public ::testing::TestWithParam<ShortFormCase>
{
};

// What sites write most never costs the matcher's time.
TEST_P(ContactNumbersShortFormTest, TakesTheShortWay)
{
    const ContactNumbers found = ContactNumbers::parse(GetParam().cell);
    EXPECT_TRUE(found.tookShortWay());
    EXPECT_FALSE(found.numbers().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Forms, ContactNumbersShortFormTest,
    ::testing::Values(ShortFormCase { "Mobile", "13812345678" }, ShortFormCase { "Fixed", "028-85550001" },
        ShortFormCase { "Bracketed", "(028)85550001" },
        ShortFormCase { "CountryCodeWithBlanks", "+86 28 1234 5678" },
        ShortFormCase { "AreaCodeWithBlanks", "028 8555 0001" },
        ShortFormCase { "BracketedWithBlanks", "(028) 8555 0001" },
        ShortFormCase { "MobileWithCountryCode", "+86 138 1234 5678" },
        ShortFormCase { "MobileInGroups", "138 1234 5678" },
        ShortFormCase { "Extension", "(028)85550001-123" }, ShortFormCase { "SharedCost", "400-800-1234" },
        ShortFormCase { "TollFreeWithBlanks", "800 810 1234" },
        ShortFormCase { "DashThenBlank", "021-6123 4567" },
        ShortFormCase { "ThreeForms", "13812345678 +86 28 8555 0001 (028)85550002-12" }),
    [](const ::testing::TestParamInfo<ShortFormCase> &info) { return std::string(info.param.name); });

TEST(ContactNumbersTest, CellWithTooFewDigitsHasNoNumberAndKeepsItsText)
{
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
