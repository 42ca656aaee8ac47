#include "data/MyFunction.h"
#include "export/Base64.h"
#include "export/VCardWriter.h"
#include "support/QtPrinters.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>
#include <functional>
#include <gtest/gtest.h>

namespace {

const QDateTime kUpdated(QDate(2024, 3, 5), QTime(7, 8, 9), Qt::UTC);

QStringList cardLines(const QString &card)
{
    return card.split(QLatin1Char('\n'));
}

// The card text of one contact, with REV fixed so that texts can be compared.
QString cardOf(TvContact &contact, const QString &prodId = QString())
{
    if (!contact.Updated.isValid())
        contact.Updated = kUpdated;
    TvCard card;
    card.ProdID = prodId;
    return card.ContactToString(contact);
}

QString lineStartingWith(const QString &card, const QString &prefix)
{
    for (const QString &line : cardLines(card)) {
        if (line.startsWith(prefix))
            return line;
    }
    return QStringLiteral("<no line>");
}

// ---------------------------------------------------------------- whole cards

TEST(VCardCardTest, NewContactGivesSixLines)
{
    TvContact contact;
    const QString card = TvCard().ContactToString(contact);
    const QStringList lines = cardLines(card);
    ASSERT_EQ(lines.size(), 6) << card.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("BEGIN:VCARD"));
    EXPECT_EQ(lines[1], QStringLiteral("VERSION:3.0"));
    EXPECT_EQ(lines[2], QStringLiteral("N:;;;;"));
    EXPECT_EQ(lines[3], QStringLiteral("FN: "));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^REV:\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"))
                    .match(lines[4])
                    .hasMatch())
        << lines[4].toStdString();
    EXPECT_EQ(lines[5], QStringLiteral("END:VCARD"));
}

TEST(VCardCardTest, RevWithoutUpdatedIsTheTimeOfWritingInUtc)
{
    TvContact contact;
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    const QString rev = lineStartingWith(TvCard().ContactToString(contact), QStringLiteral("REV:")).mid(4);
    const QDateTime after = QDateTime::currentDateTimeUtc().addSecs(1);
    QDateTime written = QDateTime::fromString(rev.chopped(1), QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    written.setTimeSpec(Qt::UTC);
    EXPECT_GE(written, before.addMSecs(-before.time().msec()));
    EXPECT_LE(written, after);
}

// Every line in its order, with every optional line present.
TvContact fullContact(TvCardVersion version)
{
    TvContact c;
    c.vCardVersion = version;
    c.FirstName = QStringLiteral("Given");
    c.LastName = QStringLiteral("Family");
    c.MiddleName = QStringLiteral("M");
    c.NamePrefix = QStringLiteral("Dr");
    c.NameSuffix = QStringLiteral("Jr");
    c.FullName = QStringLiteral("王, 五");
    c.ID = QStringLiteral("uid-1");
    c.NickName = QStringLiteral("nick");
    c.Company = QStringLiteral("公司");
    c.JobTitle = QStringLiteral("Boss");
    c.Profession = QStringLiteral("Cook");
    c.WebsiteURL = QStringLiteral("http://example.com/");
    c.Source = QStringLiteral("src");
    c.TimeZone = QStringLiteral("+08:00");
    c.BirthDay = QDateTime(QDate(1980, 2, 9), QTime(0, 0));
    c.Updated = kUpdated;
    c.Categories = QStringList { QStringLiteral("a"), QStringLiteral("b c") };
    c.Note = QStringList { QStringLiteral("n1"), QStringLiteral("n=2") };
    c.GeoLocation.Latitude = 39.9;
    c.GeoLocation.Longitude = 116.4;
    c.SortString = QStringLiteral("sort");
    TvAddress *a = c.Addresses.Add();
    a->Street = QStringLiteral("街");
    a->City = QStringLiteral("城");
    a->AddressType = ftWork;
    a->Preferred = true;
    a->MailingLabel = QStringList { QStringLiteral("L1"), QStringLiteral("L2") };
    TvPhone *p = c.PhoneNumbers.Add();
    p->PhoneNumber = QStringLiteral("010");
    p->PhoneType = TvPhoneTypes { ptVoice, ptCell };
    p->Preferred = true;
    TvEmail *e = c.Emails.Add();
    e->EmailAddress = QStringLiteral("a@b.c");
    e->EmailType = ftWork;
    TvSocialItem *s = c.SocialProfile.Add();
    s->URI = QStringLiteral("http://x/u");
    s->Service = QStringLiteral("x");
    s->User = QStringLiteral("u");
    return c;
}

struct FullCardCase
{
    const char *name;
    TvCardVersion version;
    QStringList lines;
};

class VCardFullCardTest : public ::testing::TestWithParam<FullCardCase>
{
};

TEST_P(VCardFullCardTest, WritesEveryLineInOrder)
{
    TvContact contact = fullContact(GetParam().version);
    const QString card = cardOf(contact, QStringLiteral("-//orvane//4.0.0"));
    EXPECT_EQ(cardLines(card), GetParam().lines) << card.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Versions, VCardFullCardTest,
    ::testing::Values(
        FullCardCase { "V21", vv21,
            { "BEGIN:VCARD", "VERSION:2.1", "N:Given;Family;M;Dr;Jr", "FN:王\\, 五", "UID:uid-1",
                "NICKNAME:nick", "ORG:公司", "TITLE:Boss", "ROLE:Cook", "URL;WORK:http://example.com/",
                "SOURCE:src", "TZ:+08:00", "BDAY:19800209", "REV:2024-03-05T07:08:09Z",
                "PRODID:-//orvane//4.0.0", "CATEGORIES:a,\"b c\"",
                "NOTE;ENCODING=QUOTED-PRINTABLE:n1=0D=0An=3D2=0D=0A", "GEO:39.9;116.4", "SORT-STRING:sort",
                "ADR;PREF;WORK:;;街;城;;;", "LABEL;ENCODING=QUOTED-PRINTABLE:L1=0D=0AL2=0D=0A",
                "TEL;VOICE,CELL;PREF:010", "EMAIL;INTERNET;WORK:a@b.c",
                "X-SOCIALPROFILE;type=x;x-user=u:http://x/u", "END:VCARD" } },
        FullCardCase { "V30", vv30,
            { "BEGIN:VCARD", "VERSION:3.0", "N:Given;Family;M;Dr;Jr", "FN:王\\, 五", "UID:uid-1",
                "NICKNAME:nick", "ORG:公司", "TITLE:Boss", "ROLE:Cook", "URL;WORK:http://example.com/",
                "SOURCE:src", "TZ:+08:00", "BDAY:19800209", "REV:2024-03-05T07:08:09Z",
                "PRODID:-//orvane//4.0.0", "CATEGORIES:a,\"b c\"", "NOTE:n1\\nn=2\\n", "GEO:39.9;116.4",
                "SORT-STRING:sort", "ADR;TYPE=PREF;TYPE=WORK:;;街;城;;;",
                "LABEL;ENCODING=QUOTED-PRINTABLE:L1=0D=0AL2=0D=0A", "TEL;TYPE=VOICE,CELL;TYPE=PREF:010",
                "EMAIL;TYPE=INTERNET;TYPE=WORK:a@b.c", "X-SOCIALPROFILE;type=x;x-user=u:http://x/u",
                "END:VCARD" } },
        FullCardCase { "V40", vv40,
            { "BEGIN:VCARD", "VERSION:4.0", "N;SORT-STRING=sort:Given;Family;M;Dr;Jr", "FN:王\\, 五",
                "UID:uid-1", "NICKNAME:nick", "ORG:公司", "TITLE:Boss", "ROLE:Cook",
                "URL;WORK:http://example.com/", "SOURCE:src", "TZ:+08:00", "BDAY:19800209",
                "REV:2024-03-05T07:08:09Z", "PRODID:-//orvane//4.0.0", "CATEGORIES:a,\"b c\"",
                "NOTE:n1\\nn=2\\n", "GEO:geo:39.9,116.4",
                "ADR;TYPE=PREF;TYPE=WORK;LABEL=\"L1\\nL2\\n\":;;街;城;;;",
                "TEL;TYPE=VOICE,CELL;TYPE=PREF:010", "EMAIL;TYPE=INTERNET;TYPE=WORK:a@b.c",
                "X-SOCIALPROFILE;type=x;x-user=u:http://x/u", "END:VCARD" } },
        // Without a version: the 3.0 forms, no VERSION line, and a bare type
        // word never runs into the text before it.
        FullCardCase { "NoVersion", vvNone,
            { "BEGIN:VCARD", "N:Given;Family;M;Dr;Jr", "FN:王\\, 五", "UID:uid-1", "NICKNAME:nick",
                "ORG:公司", "TITLE:Boss", "ROLE:Cook", "URL;WORK:http://example.com/", "SOURCE:src",
                "TZ:+08:00", "BDAY:19800209", "REV:2024-03-05T07:08:09Z", "PRODID:-//orvane//4.0.0",
                "CATEGORIES:a,\"b c\"", "NOTE:n1\\nn=2\\n", "GEO:39.9;116.4", "SORT-STRING:sort",
                "ADR;TYPE=PREF;TYPE=WORK:;;街;城;;;", "LABEL;ENCODING=QUOTED-PRINTABLE:L1=0D=0AL2=0D=0A",
                "TEL;TYPE=VOICE,CELL;TYPE=PREF:010", "EMAIL;TYPE=INTERNET;TYPE=WORK:a@b.c",
                "X-SOCIALPROFILE;type=x;x-user=u:http://x/u", "END:VCARD" } }),
    [](const ::testing::TestParamInfo<FullCardCase> &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- FN

struct FullNameCase
{
    const char *name;
    QString fullName;
    QString first;
    QString last;
    QString fn;
};

class VCardFullNameTest : public ::testing::TestWithParam<FullNameCase>
{
};

TEST_P(VCardFullNameTest, FallsBackToFirstAndLastName)
{
    TvContact c;
    c.FullName = GetParam().fullName;
    c.FirstName = GetParam().first;
    c.LastName = GetParam().last;
    EXPECT_EQ(lineStartingWith(cardOf(c), QStringLiteral("FN:")), GetParam().fn);
}

INSTANTIATE_TEST_SUITE_P(Cases, VCardFullNameTest,
    ::testing::Values(FullNameCase { "Set", QStringLiteral("张三"), QStringLiteral("x"), QStringLiteral("y"),
                          QStringLiteral("FN:张三") },
        FullNameCase {
            "Empty", QString(), QStringLiteral("三"), QStringLiteral("张"), QStringLiteral("FN:三 张") },
        FullNameCase { "BlanksOnly", QStringLiteral(" \t "), QStringLiteral("A"), QStringLiteral("B"),
            QStringLiteral("FN:A B") },
        FullNameCase {
            "LeadingBlankKept", QStringLiteral(" 李"), QString(), QString(), QStringLiteral("FN: 李") },
        FullNameCase { "NothingAtAll", QString(), QString(), QString(), QStringLiteral("FN: ") },
        FullNameCase { "FallbackCommaEscaped", QString(), QStringLiteral("a,b"), QStringLiteral("c"),
            QStringLiteral("FN:a\\,b c") },
        // U+3000 is not a blank to the trim, so the name stands.
        FullNameCase { "IdeographicSpace", QString(QChar(0x3000)), QStringLiteral("A"), QStringLiteral("B"),
            QString(QStringLiteral("FN:") + QChar(0x3000)) }),
    [](const ::testing::TestParamInfo<FullNameCase> &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- commas

struct CommaCase
{
    const char *name;
    std::function<void(TvContact &)> set;
    QString line;
};

class VCardCommaTest : public ::testing::TestWithParam<CommaCase>
{
};

TEST_P(VCardCommaTest, EscapesCommasOnlyWhereTheWriterDoes)
{
    TvContact c;
    c.FullName = QStringLiteral("x");
    GetParam().set(c);
    const QString card = cardOf(c);
    const QString prefix = GetParam().line.left(GetParam().line.indexOf(QLatin1Char(':')) + 1);
    EXPECT_EQ(lineStartingWith(card, prefix), GetParam().line) << card.toStdString();
}

const QString kAb = QStringLiteral("a,b");
INSTANTIATE_TEST_SUITE_P(Fields, VCardCommaTest,
    ::testing::Values(
        CommaCase { "FullName", [](TvContact &c) { c.FullName = kAb; }, QStringLiteral("FN:a\\,b") },
        CommaCase { "Company", [](TvContact &c) { c.Company = kAb; }, QStringLiteral("ORG:a\\,b") },
        CommaCase { "JobTitle", [](TvContact &c) { c.JobTitle = kAb; }, QStringLiteral("TITLE:a\\,b") },
        CommaCase { "Profession", [](TvContact &c) { c.Profession = kAb; }, QStringLiteral("ROLE:a\\,b") },
        CommaCase { "Source", [](TvContact &c) { c.Source = kAb; }, QStringLiteral("SOURCE:a\\,b") },
        CommaCase { "NickName", [](TvContact &c) { c.NickName = kAb; }, QStringLiteral("NICKNAME:a,b") },
        CommaCase { "WebsiteURL", [](TvContact &c) { c.WebsiteURL = kAb; }, QStringLiteral("URL;WORK:a,b") },
        CommaCase { "TimeZone", [](TvContact &c) { c.TimeZone = kAb; }, QStringLiteral("TZ:a,b") },
        CommaCase { "ID", [](TvContact &c) { c.ID = kAb; }, QStringLiteral("UID:a,b") },
        CommaCase { "NameComponent", [](TvContact &c) { c.MiddleName = kAb; }, QStringLiteral("N:;;a,b;;") },
        CommaCase { "AddressComponent", [](TvContact &c) { c.Addresses.Add()->Country = kAb; },
            QStringLiteral("ADR;TYPE=HOME:;;;;;;a,b") },
        CommaCase { "Telephone", [](TvContact &c) { c.PhoneNumbers.Add()->PhoneNumber = kAb; },
            QStringLiteral("TEL:a,b") },
        CommaCase { "Several", [](TvContact &c) { c.Company = QStringLiteral(",x,,"); },
            QStringLiteral("ORG:\\,x\\,\\,") }),
    [](const ::testing::TestParamInfo<CommaCase> &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- TEL

struct PhoneCase
{
    const char *name;
    TvCardVersion version;
    TvPhoneTypes types;
    bool preferred;
    QString line;
    TvFieldType fieldType = ftHome;
};

class VCardPhoneTest : public ::testing::TestWithParam<PhoneCase>
{
};

TEST_P(VCardPhoneTest, WritesKindsAndPreferenceForTheVersion)
{
    TvContact c;
    c.vCardVersion = GetParam().version;
    TvPhone *p = c.PhoneNumbers.Add();
    p->PhoneNumber = QStringLiteral("13800138000");
    p->PhoneType = GetParam().types;
    p->Preferred = GetParam().preferred;
    p->FieldType = GetParam().fieldType;
    EXPECT_EQ(lineStartingWith(cardOf(c), QStringLiteral("TEL")), GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(Cases, VCardPhoneTest,
    ::testing::Values(PhoneCase { "VoiceCellPref30", vv30, { ptVoice, ptCell }, true,
                          QStringLiteral("TEL;TYPE=VOICE,CELL;TYPE=PREF:13800138000") },
        PhoneCase { "VoiceCellPref21", vv21, { ptVoice, ptCell }, true,
            QStringLiteral("TEL;VOICE,CELL;PREF:13800138000") },
        PhoneCase { "VoiceCellPref40", vv40, { ptVoice, ptCell }, true,
            QStringLiteral("TEL;TYPE=VOICE,CELL;TYPE=PREF:13800138000") },
        PhoneCase { "Plain21", vv21, {}, false, QStringLiteral("TEL:13800138000") },
        PhoneCase { "Plain30", vv30, {}, false, QStringLiteral("TEL:13800138000") },
        PhoneCase { "Plain40", vv40, {}, false, QStringLiteral("TEL:13800138000") },
        PhoneCase { "PrefOnly21", vv21, {}, true, QStringLiteral("TEL;PREF:13800138000") },
        PhoneCase { "AllKindsInTableOrder", vv30, TvPhoneTypes::fromByte(0x7F), false,
            QStringLiteral("TEL;TYPE=TEXT,VOICE,FAX,CELL,VIDEO,PAGER,TEXTPHONE:13800138000") },
        PhoneCase { "OrderIsNotInsertionOrder", vv21, { ptTextPhone, ptFax }, false,
            QStringLiteral("TEL;FAX,TEXTPHONE:13800138000") },
        PhoneCase { "WorkVoice30", vv30, { ptVoice }, false,
            QStringLiteral("TEL;TYPE=WORK,VOICE:13800138000"), ftWork },
        PhoneCase {
            "WorkVoice21", vv21, { ptVoice }, false, QStringLiteral("TEL;WORK,VOICE:13800138000"), ftWork },
        PhoneCase {
            "WorkAlone", vv30, {}, true, QStringLiteral("TEL;TYPE=WORK;TYPE=PREF:13800138000"), ftWork },
        PhoneCase { "OtherNotWritten", vv30, { ptCell }, false, QStringLiteral("TEL;TYPE=CELL:13800138000"),
            ftOther }),
    [](const ::testing::TestParamInfo<PhoneCase> &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- ADR, EMAIL

struct FieldTypeCase
{
    const char *name;
    TvCardVersion version;
    TvFieldType type;
    bool preferred;
    QString adr;
    QString email;
};

class VCardFieldTypeTest : public ::testing::TestWithParam<FieldTypeCase>
{
};

TEST_P(VCardFieldTypeTest, WritesTypeParameterOnAddressAndEmail)
{
    TvContact c;
    c.vCardVersion = GetParam().version;
    TvAddress *a = c.Addresses.Add();
    a->Street = QStringLiteral("s");
    a->AddressType = GetParam().type;
    a->Preferred = GetParam().preferred;
    TvEmail *e = c.Emails.Add();
    e->EmailAddress = QStringLiteral("m@x");
    e->EmailType = GetParam().type;
    e->Preferred = GetParam().preferred;
    const QString card = cardOf(c);
    EXPECT_EQ(lineStartingWith(card, QStringLiteral("ADR")), GetParam().adr);
    EXPECT_EQ(lineStartingWith(card, QStringLiteral("EMAIL")), GetParam().email);
}

INSTANTIATE_TEST_SUITE_P(Cases, VCardFieldTypeTest,
    ::testing::Values(FieldTypeCase { "Other30", vv30, ftOther, false, QStringLiteral("ADR;TYPE=:;;s;;;;"),
                          QStringLiteral("EMAIL;TYPE=INTERNET;TYPE=:m@x") },
        FieldTypeCase { "Other21", vv21, ftOther, false, QStringLiteral("ADR;:;;s;;;;"),
            QStringLiteral("EMAIL;INTERNET;:m@x") },
        FieldTypeCase { "Other40", vv40, ftOther, false, QStringLiteral("ADR;TYPE=:;;s;;;;"),
            QStringLiteral("EMAIL;TYPE=INTERNET;TYPE=:m@x") },
        FieldTypeCase { "HomeNoVersion", vvNone, ftHome, false, QStringLiteral("ADR;TYPE=HOME:;;s;;;;"),
            QStringLiteral("EMAIL;TYPE=INTERNET;TYPE=HOME:m@x") },
        FieldTypeCase { "HomeDefault21", vv21, ftHome, false, QStringLiteral("ADR;HOME:;;s;;;;"),
            QStringLiteral("EMAIL;INTERNET;HOME:m@x") },
        FieldTypeCase { "WorkPref21", vv21, ftWork, true, QStringLiteral("ADR;PREF;WORK:;;s;;;;"),
            QStringLiteral("EMAIL;INTERNET;PREF;WORK:m@x") },
        FieldTypeCase { "WorkPref30", vv30, ftWork, true, QStringLiteral("ADR;TYPE=PREF;TYPE=WORK:;;s;;;;"),
            QStringLiteral("EMAIL;TYPE=INTERNET;TYPE=PREF;TYPE=WORK:m@x") }),
    [](const ::testing::TestParamInfo<FieldTypeCase> &info) { return std::string(info.param.name); });

TEST(VCardAddressTest, MailingLabelFollowsItsAddressOnlyOutside40)
{
    TvContact c;
    TvAddress *first = c.Addresses.Add();
    first->City = QStringLiteral("a");
    first->MailingLabel = QStringList { QStringLiteral("x=1") };
    c.Addresses.Add()->City = QStringLiteral("b");
    QStringList lines = cardLines(cardOf(c));
    const int at = lines.indexOf(QStringLiteral("ADR;TYPE=HOME:;;;a;;;"));
    ASSERT_GE(at, 0);
    EXPECT_EQ(lines.value(at + 1), QStringLiteral("LABEL;ENCODING=QUOTED-PRINTABLE:x=3D1=0D=0A"));
    EXPECT_EQ(lines.value(at + 2), QStringLiteral("ADR;TYPE=HOME:;;;b;;;"));

    c.vCardVersion = vv40;
    lines = cardLines(cardOf(c));
    EXPECT_TRUE(lines.contains(QStringLiteral("ADR;TYPE=HOME;LABEL=\"x=1\\n\":;;;a;;;")));
    EXPECT_FALSE(cardOf(c).contains(QStringLiteral("LABEL;")));
}

// ---------------------------------------------------------------- GEO

struct GeoCase
{
    const char *name;
    TvCardVersion version;
    double latitude;
    double longitude;
    QString line; // empty: no GEO line
};

class VCardGeoTest : public ::testing::TestWithParam<GeoCase>
{
};

TEST_P(VCardGeoTest, WritesLocationOnlyWhenBothAreSet)
{
    TvContact c;
    c.vCardVersion = GetParam().version;
    c.GeoLocation.Latitude = GetParam().latitude;
    c.GeoLocation.Longitude = GetParam().longitude;
    const QString card = cardOf(c);
    if (GetParam().line.isEmpty())
        EXPECT_FALSE(card.contains(QStringLiteral("GEO"))) << card.toStdString();
    else
        EXPECT_EQ(lineStartingWith(card, QStringLiteral("GEO:")), GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(Cases, VCardGeoTest,
    ::testing::Values(GeoCase { "ZeroLatitude", vv30, 0, 116.4, QString() },
        GeoCase { "ZeroLongitude", vv30, 39.9, 0, QString() }, GeoCase { "BothZero", vv40, 0, 0, QString() },
        GeoCase { "V30", vv30, 39.9042, 116.4074, QStringLiteral("GEO:39.9042;116.4074") },
        GeoCase { "V21Negative", vv21, -33.5, -70.25, QStringLiteral("GEO:-33.5;-70.25") },
        GeoCase { "V40", vv40, 39.9042, 116.4074, QStringLiteral("GEO:geo:39.9042,116.4074") },
        GeoCase { "WholeNumbers", vv30, 40, 116, QStringLiteral("GEO:40;116") },
        GeoCase { "FifteenDigits", vv30, 0.123456789012345678, 1, QStringLiteral("GEO:0.123456789012346;1") },
        GeoCase { "SmallStaysFixed", vv30, 0.00001, 1, QStringLiteral("GEO:0.00001;1") },
        GeoCase { "TinyIsScientific", vv30, 0.000001, 1, QStringLiteral("GEO:1e-06;1") }),
    [](const ::testing::TestParamInfo<GeoCase> &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- SORT-STRING, NOTE

struct SortCase
{
    const char *name;
    TvCardVersion version;
    QString sortString;
    QString fullName;
    QString nLine;
    QString sortLine; // empty: none
};

class VCardSortStringTest : public ::testing::TestWithParam<SortCase>
{
};

TEST_P(VCardSortStringTest, GoesOnNameIn40AndOnItsOwnLineOtherwise)
{
    TvContact c;
    c.vCardVersion = GetParam().version;
    c.SortString = GetParam().sortString;
    c.FullName = GetParam().fullName;
    const QString card = cardOf(c);
    EXPECT_EQ(lineStartingWith(card, QStringLiteral("N")), GetParam().nLine);
    if (GetParam().sortLine.isEmpty())
        EXPECT_FALSE(card.contains(QStringLiteral("\nSORT-STRING:"))) << card.toStdString();
    else
        EXPECT_EQ(lineStartingWith(card, QStringLiteral("SORT-STRING:")), GetParam().sortLine);
}

INSTANTIATE_TEST_SUITE_P(Cases, VCardSortStringTest,
    ::testing::Values(SortCase { "V40", vv40, QStringLiteral("zhang"), QStringLiteral("张"),
                          QStringLiteral("N;SORT-STRING=zhang:;;;;"), QString() },
        SortCase { "V40FullNameNotUsed", vv40, QString(), QStringLiteral("张"), QStringLiteral("N:;;;;"),
            QString() },
        SortCase { "V30", vv30, QStringLiteral("zhang"), QStringLiteral("张"), QStringLiteral("N:;;;;"),
            QStringLiteral("SORT-STRING:zhang") },
        SortCase { "V21", vv21, QStringLiteral("zhang"), QString(), QStringLiteral("N:;;;;"),
            QStringLiteral("SORT-STRING:zhang") },
        SortCase { "V30FallsBackToFullName", vv30, QString(), QStringLiteral("张,三"),
            QStringLiteral("N:;;;;"), QStringLiteral("SORT-STRING:张\\,三") },
        SortCase { "V30CommaEscapedAsInFn", vv30, QStringLiteral("zhang,san"), QString(),
            QStringLiteral("N:;;;;"), QStringLiteral("SORT-STRING:zhang\\,san") },
        SortCase { "V30Neither", vv30, QString(), QString(), QStringLiteral("N:;;;;"), QString() }),
    [](const ::testing::TestParamInfo<SortCase> &info) { return std::string(info.param.name); });

struct NoteCase
{
    const char *name;
    TvCardVersion version;
    QStringList note;
    QString line; // empty: none
};

class VCardNoteTest : public ::testing::TestWithParam<NoteCase>
{
};

TEST_P(VCardNoteTest, EncodesLinesForTheVersion)
{
    TvContact c;
    c.vCardVersion = GetParam().version;
    c.Note = GetParam().note;
    const QString card = cardOf(c);
    if (GetParam().line.isEmpty())
        EXPECT_FALSE(card.contains(QStringLiteral("NOTE"))) << card.toStdString();
    else
        EXPECT_EQ(lineStartingWith(card, QStringLiteral("NOTE")), GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(Cases, VCardNoteTest,
    ::testing::Values(NoteCase { "TwoLines21", vv21, { "广东 深圳", "a=b" },
                          QStringLiteral("NOTE;ENCODING=QUOTED-PRINTABLE:广东 深圳=0D=0Aa=3Db=0D=0A") },
        NoteCase { "TwoLines30", vv30, { "广东 深圳", "a=b" }, QStringLiteral("NOTE:广东 深圳\\na=b\\n") },
        NoteCase { "TwoLines40", vv40, { "x", "y" }, QStringLiteral("NOTE:x\\ny\\n") },
        NoteCase { "OneEmptyLine30", vv30, { "" }, QStringLiteral("NOTE:\\n") },
        NoteCase { "NoLines", vv30, {}, QString() }),
    [](const ::testing::TestParamInfo<NoteCase> &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- photo

struct PhotoPiecesCase
{
    const char *name;
    int length;
    QList<int> pieces;
};

class VCardPhotoPiecesTest : public ::testing::TestWithParam<PhotoPiecesCase>
{
};

TEST_P(VCardPhotoPiecesTest, WritesPhotoTextIn74CharacterPieces)
{
    TvContact c;
    QString text;
    for (int i = 0; i < GetParam().length; ++i)
        text += QLatin1Char("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"[i % 64]);
    c.setPhotoText(text);
    const QString card = cardOf(c);
    const int header = card.indexOf(QStringLiteral("PHOTO;ENCODING=BASE64;TYPE=JPEG:\r\n"));
    ASSERT_GE(header, 0) << card.toStdString();
    EXPECT_TRUE(card.endsWith(QStringLiteral("\r\nEND:VCARD")));
    const QString block
        = card.mid(header).section(QStringLiteral("\r\n"), 1).chopped(QStringLiteral("END:VCARD").size());
    QStringList pieces = block.split(QStringLiteral("\r\n"));
    ASSERT_EQ(pieces.takeLast(), QString()); // every piece ends with CR LF, then END:VCARD
    QList<int> sizes;
    QString joined;
    for (const QString &piece : pieces) {
        ASSERT_TRUE(piece.startsWith(QLatin1Char(' '))) << piece.toStdString();
        sizes.append(piece.size() - 1);
        joined += piece.mid(1);
    }
    EXPECT_EQ(sizes, GetParam().pieces);
    EXPECT_EQ(joined, text);
}

INSTANTIATE_TEST_SUITE_P(Lengths, VCardPhotoPiecesTest,
    ::testing::Values(PhotoPiecesCase { "Exactly74", 74, { 74 } },
        PhotoPiecesCase { "Of150", 150, { 74, 74, 2 } }, PhotoPiecesCase { "Of148", 148, { 74, 74 } },
        PhotoPiecesCase { "Of75", 75, { 74, 1 } }, PhotoPiecesCase { "One", 1, { 1 } }),
    [](const ::testing::TestParamInfo<PhotoPiecesCase> &info) { return std::string(info.param.name); });

QByteArray encodedImage(const char *format)
{
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A 1x1 GIF; Qt reads GIF but cannot write it.
const QByteArray kGif = QByteArray::fromBase64("R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7");

struct PhotoFormatCase
{
    const char *name;
    QByteArray bytes;
    TvCardVersion version;
    TvImageType type;
    QString header;
};

class VCardPhotoFormatTest : public ::testing::TestWithParam<PhotoFormatCase>
{
};

TEST_P(VCardPhotoFormatTest, EmbedsThePictureFileAsItWasLoaded)
{
    TvPicture picture;
    ASSERT_TRUE(picture.loadFromData(GetParam().bytes));
    TvContact c;
    c.vCardVersion = GetParam().version;
    c.PhotoType = itGIF == GetParam().type ? itPNG : itGIF; // so that the picture must change it
    c.setPhoto(picture);
    EXPECT_EQ(c.PhotoType, GetParam().type);
    const QString card = cardOf(c);
    const int at = card.indexOf(GetParam().header + QStringLiteral("\r\n"));
    ASSERT_GE(at, 0) << card.toStdString();
    QString data = card.mid(at + GetParam().header.size() + 2).chopped(QStringLiteral("END:VCARD").size());
    data.remove(QStringLiteral("\r\n ")).remove(QStringLiteral("\r\n"));
    EXPECT_EQ(QByteArray::fromBase64(data.trimmed().toLatin1()), GetParam().bytes);
    EXPECT_EQ(c.photoText(), base64Encode(GetParam().bytes));
}

INSTANTIATE_TEST_SUITE_P(Formats, VCardPhotoFormatTest,
    ::testing::Values(PhotoFormatCase { "Png30", encodedImage("PNG"), vv30, itPNG,
                          QStringLiteral("PHOTO;ENCODING=BASE64;TYPE=PNG:") },
        PhotoFormatCase {
            "Jpeg21", encodedImage("JPEG"), vv21, itJPEG, QStringLiteral("PHOTO;ENCODING=b;TYPE=JPEG:") },
        PhotoFormatCase { "Gif40", kGif, vv40, itGIF, QStringLiteral("PHOTO;ENCODING=BASE64;TYPE=GIF:") },
        PhotoFormatCase { "PngNoVersion", encodedImage("PNG"), vvNone, itPNG,
            QStringLiteral("PHOTO;ENCODING=BASE64;TYPE=PNG:") }),
    [](const ::testing::TestParamInfo<PhotoFormatCase> &info) { return std::string(info.param.name); });

TEST(VCardPhotoTest, OtherFormatOrEmptyPictureLeavesTypeAndText)
{
    TvContact c;
    c.PhotoType = itGIF;
    TvPicture bmp;
    ASSERT_TRUE(bmp.loadFromData(encodedImage("BMP")));
    c.setPhoto(bmp);
    EXPECT_EQ(c.PhotoType, itGIF);
    c.setPhoto(TvPicture());
    EXPECT_EQ(c.PhotoType, itGIF);
    c.setPhotoText(QStringLiteral("QUJD"));
    c.EncodePhoto();
    EXPECT_EQ(c.photoText(), QStringLiteral("QUJD"));
    EXPECT_FALSE(TvPicture().loadFromData("not an image"));
}

TEST(VCardPhotoTest, ImageMadeInMemoryIsEncodedInItsFormat)
{
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    TvPicture picture;
    picture.setImage(image, "PNG");
    TvContact c;
    c.setPhoto(picture);
    EXPECT_EQ(c.PhotoType, itPNG);
    c.EncodePhoto();
    QImage back;
    ASSERT_TRUE(back.loadFromData(QByteArray::fromBase64(c.photoText().toLatin1()), "PNG"));
    EXPECT_EQ(back.pixelColor(1, 1), QColor(Qt::blue));
}

struct ExternalPhotoCase
{
    const char *name;
    TvCardVersion version;
    QString url;
    QString line; // empty: no PHOTO line
};

class VCardExternalPhotoTest : public ::testing::TestWithParam<ExternalPhotoCase>
{
};

TEST_P(VCardExternalPhotoTest, WritesThePhotoAddress)
{
    TvContact c;
    c.vCardVersion = GetParam().version;
    c.PhotoEncoding = feExternalURL;
    c.PhotoURL = GetParam().url;
    TvPicture picture;
    ASSERT_TRUE(picture.loadFromData(encodedImage("PNG")));
    c.setPhoto(picture); // its Base64 is no address and stays out
    const QString card = cardOf(c);
    const QStringList lines = cardLines(card);
    if (GetParam().line.isEmpty()) {
        EXPECT_FALSE(card.contains(QStringLiteral("PHOTO"))) << card.toStdString();
    } else {
        ASSERT_GE(lines.size(), 2);
        EXPECT_EQ(lines[lines.size() - 2], GetParam().line);
    }
    EXPECT_FALSE(card.contains(QLatin1Char('\r')));
}

INSTANTIATE_TEST_SUITE_P(Versions, VCardExternalPhotoTest,
    ::testing::Values(ExternalPhotoCase { "V21", vv21, QStringLiteral("http://x/p.png"),
                          QStringLiteral("PHOTO;PNG:http://x/p.png") },
        ExternalPhotoCase {
            "V30", vv30, QStringLiteral("http://x/p.png"), QStringLiteral("PHOTO;TYPE=PNG:http://x/p.png") },
        ExternalPhotoCase { "V40", vv40, QStringLiteral("http://x/p.png"),
            QStringLiteral("PHOTO;MEDIATYPE=image/png:http://x/p.png") },
        ExternalPhotoCase { "NoVersion", vvNone, QStringLiteral("http://x/p.png"),
            QStringLiteral("PHOTO;TYPE=PNG:http://x/p.png") },
        ExternalPhotoCase { "NoAddress", vv30, QString(), QString() }),
    [](const ::testing::TestParamInfo<ExternalPhotoCase> &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- small rules

struct CommaTextCase
{
    const char *name;
    QStringList lines;
    QString text;
};

class VCardCategoriesTest : public ::testing::TestWithParam<CommaTextCase>
{
};

TEST_P(VCardCategoriesTest, QuotesLinesThatNeedIt)
{
    TvContact c;
    c.Categories = GetParam().lines;
    EXPECT_EQ(lineStartingWith(cardOf(c), QStringLiteral("CATEGORIES:")),
        QStringLiteral("CATEGORIES:") + GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Cases, VCardCategoriesTest,
    ::testing::Values(CommaTextCase { "SecondWithSpace", { "a", "b c" }, QStringLiteral("a,\"b c\"") },
        CommaTextCase { "OneEmptyLine", { "" }, QStringLiteral("\"\"") },
        CommaTextCase { "EmptyAmongOthers", { "a", "", "b" }, QStringLiteral("a,,b") },
        CommaTextCase { "QuoteDoubled", { "x\"y" }, QStringLiteral("\"x\"\"y\"") },
        CommaTextCase { "Comma", { "a,b" }, QStringLiteral("\"a,b\"") },
        CommaTextCase { "ControlCharacter", { "a\tb" }, QStringLiteral("\"a\tb\"") },
        CommaTextCase { "ChineseNotQuoted", { "餐饮", "酒店" }, QStringLiteral("餐饮,酒店") },
        CommaTextCase { "IdeographicSpaceNotQuoted", { QString(QChar(0x3000)) }, QString(QChar(0x3000)) }),
    [](const ::testing::TestParamInfo<CommaTextCase> &info) { return std::string(info.param.name); });

TEST(VCardRulesTest, QuotedPrintableEncodesEqualsSignFirst)
{
    EXPECT_EQ(TvCard::EncodeQuotedPrintable(QStringLiteral("a=b\r\n中")), QStringLiteral("a=3Db=0D=0A中"));
    EXPECT_EQ(TvCard::EncodeQuotedPrintable(QStringLiteral("=0D")), QStringLiteral("=3D0D"));
}

TEST(VCardRulesTest, RevTimestampIsUtcWithTwoDigitFields)
{
    EXPECT_EQ(TvCard::RevTimestamp(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5, 678), Qt::UTC)),
        QStringLiteral("2024-01-02T03:04:05Z"));
    EXPECT_EQ(TvCard::RevTimestamp(QDateTime(QDate(999, 12, 31), QTime(23, 59, 59), Qt::UTC)),
        QStringLiteral("999-12-31T23:59:59Z"));
    const QDateTime beijing(QDate(2024, 6, 1), QTime(8, 30, 0), QTimeZone(8 * 3600));
    EXPECT_EQ(TvCard::RevTimestamp(beijing), QStringLiteral("2024-06-01T00:30:00Z"));
}

TEST(VCardRulesTest, BirthdayIsEightDigits)
{
    TvContact c;
    c.BirthDay = QDateTime(QDate(2001, 7, 4), QTime(13, 0));
    EXPECT_EQ(lineStartingWith(cardOf(c), QStringLiteral("BDAY")), QStringLiteral("BDAY:20010704"));
}

// ---------------------------------------------------------------- copies

TEST(VCardAssignTest, CopiesEverythingButSocialProfileAndPhotoText)
{
    TvContact source = fullContact(vv21);
    TvPicture picture;
    ASSERT_TRUE(picture.loadFromData(encodedImage("PNG")));
    source.setPhoto(picture);
    source.EncodePhoto();
    source.PhotoURL = QStringLiteral("http://x/p");
    source.PhotoEncoding = feExternalURL;

    TvContact copy;
    copy.Assign(source);
    EXPECT_EQ(copy.SocialProfile.Count(), 0);
    EXPECT_TRUE(copy.photoText().isEmpty());
    EXPECT_FALSE(copy.Photo().isEmpty());
    EXPECT_EQ(copy.PhotoType, itPNG);
    EXPECT_EQ(copy.PhotoURL, source.PhotoURL);

    // Apart from the social lines, the two cards are the same text.
    source.SocialProfile.Clear();
    EXPECT_EQ(cardOf(copy), cardOf(source));

    // The lists are copies, not shared.
    copy.PhoneNumbers.Items(0)->PhoneNumber = QStringLiteral("999");
    copy.Addresses.Items(0)->MailingLabel.append(QStringLiteral("L3"));
    EXPECT_EQ(source.PhoneNumbers.Items(0)->PhoneNumber, QStringLiteral("010"));
    EXPECT_EQ(source.Addresses.Items(0)->MailingLabel.size(), 2);
}

TEST(VCardAssignTest, CollectionsCopyTheirItems)
{
    TvCard card;
    card.vContacts.Add()->FullName = QStringLiteral("a");
    TvContactsCollection other;
    other.Add()->FullName = QStringLiteral("b");
    other.Add()->FullName = QStringLiteral("c");
    card.setvContacts(other);
    other.Items(0)->FullName = QStringLiteral("changed");
    ASSERT_EQ(card.vContacts.Count(), 2);
    EXPECT_EQ(card.vContacts.Items(0)->FullName, QStringLiteral("b"));
    EXPECT_EQ(card.vContacts.Owner(), &card);

    TvContact replacement;
    replacement.FullName = QStringLiteral("d");
    card.vContacts.setItems(1, replacement);
    EXPECT_EQ(card.vContacts.Items(1)->FullName, QStringLiteral("d"));
    card.vContacts.Insert(0)->FullName = QStringLiteral("first");
    EXPECT_EQ(card.vContacts.Items(0)->FullName, QStringLiteral("first"));
    EXPECT_EQ(card.vContacts.Items(3), nullptr);

    const TvCard copy(card);
    EXPECT_EQ(copy.vContacts.Owner(), &copy);
    EXPECT_EQ(copy.vContacts.Count(), 3);
}

// ---------------------------------------------------------------- outputs

class VCardOutputTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        TvContact *a = m_card.vContacts.Add();
        a->FullName = QStringLiteral("张三");
        a->Updated = kUpdated;
        TvContact *b = m_card.vContacts.Add();
        b->FullName = QStringLiteral("李四");
        b->Updated = kUpdated;
        b->setPhotoText(QStringLiteral("QUJD"));
    }
    QString path(const QString &name) const { return m_dir.filePath(name); }
    static QByteArray readAll(const QString &fileName)
    {
        QFile f(fileName);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    }

    QTemporaryDir m_dir;
    TvCard m_card;
};

TEST_F(VCardOutputTest, FileOfTwoCardsHasCrLfBetweenCardsAndLfInside)
{
    ASSERT_TRUE(m_card.SaveToFile(path(QStringLiteral("two.vcf"))));
    const QByteArray bytes = readAll(path(QStringLiteral("two.vcf")));
    const QByteArray card1 = m_card.ContactToString(*m_card.vContacts.Items(0)).toUtf8();
    const QByteArray card2 = m_card.ContactToString(*m_card.vContacts.Items(1)).toUtf8();
    EXPECT_EQ(bytes, card1 + "\r\n" + card2 + "\r\n");
    EXPECT_TRUE(
        bytes.startsWith("BEGIN:VCARD\nVERSION:3.0\nN:;;;;\nFN:\xE5\xBC\xA0\xE4\xB8\x89\n")); // no BOM, UTF-8
    EXPECT_FALSE(card1.contains('\r'));
    EXPECT_TRUE(card2.contains("PHOTO;ENCODING=BASE64;TYPE=JPEG:\r\n QUJD\r\nEND:VCARD"));
    EXPECT_EQ(bytes.count("\r\n"), 4); // the photo header, its piece and the two card ends
}

TEST_F(VCardOutputTest, SaveToStringEndsEveryCardWithLf)
{
    const QString text = m_card.SaveToString();
    EXPECT_EQ(text,
        m_card.ContactToString(*m_card.vContacts.Items(0)) + QLatin1Char('\n')
            + m_card.ContactToString(*m_card.vContacts.Items(1)) + QLatin1Char('\n'));
    EXPECT_TRUE(TvCard().SaveToString().isEmpty());
}

TEST_F(VCardOutputTest, SaveToStreamEmptiesTheDeviceFirst)
{
    QByteArray data("old content that is longer than nothing");
    QBuffer buffer(&data);
    ASSERT_TRUE(buffer.open(QIODevice::ReadWrite));
    buffer.seek(buffer.size());
    TvCard empty;
    EXPECT_TRUE(empty.SaveToStream(buffer));
    EXPECT_TRUE(data.isEmpty());

    QFile file(path(QStringLiteral("old.vcf")));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.write(QByteArray(5000, 'x'));
    EXPECT_TRUE(m_card.SaveToStream(file));
    file.close();
    EXPECT_EQ(readAll(path(QStringLiteral("old.vcf"))),
        m_card.SaveToString()
            .replace(QStringLiteral("END:VCARD\n"), QStringLiteral("END:VCARD\r\n"))
            .toUtf8());
}

TEST_F(VCardOutputTest, EmptyListLeavesAnEmptyFile)
{
    QFile old(path(QStringLiteral("empty.vcf")));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("previous");
    old.close();
    ASSERT_TRUE(TvCard().SaveToFile(path(QStringLiteral("empty.vcf"))));
    EXPECT_EQ(QFileInfo(path(QStringLiteral("empty.vcf"))).size(), 0);
}

TEST_F(VCardOutputTest, FailedSaveReportsAndLeavesNoFile)
{
    QString error;
    const QString target = path(QStringLiteral("missing/dir/x.vcf"));
    EXPECT_FALSE(m_card.SaveToFile(target, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFile::exists(target));

    QBuffer closed;
    EXPECT_FALSE(m_card.SaveToStream(closed, &error));
}

TEST_F(VCardOutputTest, SingleContactFileIsGbkWithCrLf)
{
    TvContact outside; // not in the list
    outside.FullName = QStringLiteral("王五");
    outside.Updated = kUpdated;
    ASSERT_TRUE(m_card.SaveToFile(path(QStringLiteral("one.vcf")), outside));
    const QByteArray bytes = readAll(path(QStringLiteral("one.vcf")));
    EXPECT_EQ(bytes, unicodeToGbk(m_card.ContactToString(outside)) + "\r\n");
    EXPECT_TRUE(bytes.contains("FN:\xCD\xF5\xCE\xE5\n")); // 王五 in GBK
    EXPECT_EQ(m_card.vContacts.Count(), 2);

    const QString target = path(QStringLiteral("missing/one.vcf"));
    EXPECT_FALSE(m_card.SaveToFile(target, outside));
    EXPECT_FALSE(QFile::exists(target));
}

TEST_F(VCardOutputTest, WritingRefreshesPhotoTextAndKeepsTheList)
{
    TvPicture picture;
    ASSERT_TRUE(picture.loadFromData(kGif));
    m_card.vContacts.Items(1)->setPhoto(picture);
    m_card.SaveToString();
    EXPECT_EQ(m_card.vContacts.Items(1)->photoText(), base64Encode(kGif));
    EXPECT_EQ(m_card.vContacts.Count(), 2);
}

TEST(VCardFileStringListTest, WriteCollectsUntilWriteLn)
{
    TFileStringList list;
    list.Write(QStringLiteral("a"));
    list.Write(QStringLiteral("b"));
    list.WriteLn(QStringLiteral("c\nd"));
    list.WriteLn(QStringLiteral("e"));
    EXPECT_EQ(list.lines, (QStringList { QStringLiteral("abc\nd"), QStringLiteral("e") }));
    EXPECT_EQ(list.Text(), QStringLiteral("abc\nd\r\ne\r\n"));
    list.Reset();
    EXPECT_EQ(list.ReadLn(), QStringLiteral("abc\nd"));
    EXPECT_FALSE(list.Eof());
    EXPECT_EQ(list.ReadLn(), QStringLiteral("e"));
    EXPECT_TRUE(list.Eof());
}

} // namespace
