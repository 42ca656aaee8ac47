/*
 * Tests VCardWriter and the contact types it writes. They cover the exact lines and their order
 * for versions 2.1, 3.0, 4.0 and none, comma escaping, type parameters, GEO, sort strings, NOTE
 * encoding, photo embedding, folding of long lines, copies of contacts and lists, and output to
 * strings, streams and files. Most tests build a VCardContact, render it through cardOf with REV
 * fixed, and pick one line out with lineStartingWith. Lines are split on CR LF, and
 * endsEveryLineInCrLf makes sure no bare CR or LF slips through.
 */
#include "data/GbkText.h"
#include "export/Base64.h"
#include "export/VCardWriter.h"
#include "support/QtPrinters.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTimeZone>
#include <functional>
#include <gtest/gtest.h>

namespace {

// A fixed REV time in UTC keeps the card text stable from run to run. cardOf sets it only on
// contacts without a valid updated time.
const QDateTime kUpdated(QDate(2024, 3, 5), QTime(7, 8, 9), Qt::UTC);

QStringList cardLines(const QString &card)
{
    // contactToString ends at END:VCARD with no trailing CR LF, so this split gives no empty last
    // entry, as the six-line card shows.
    return card.split(QStringLiteral("\r\n"));
}

// Every line break is CR LF: no LF alone, no CR alone.
template <typename Text> bool endsEveryLineInCrLf(const Text &text)
{
    // The counts of CR, of LF and of CR LF must all be equal. For example, "a\r\nb\n" has one CR
    // LF but two LFs, so it fails. The template serves both QString and QByteArray.
    const auto crLf = text.count("\r\n");
    return text.count('\n') == crLf && text.count('\r') == crLf;
}

// The card text of one contact, with REV fixed so that texts can be compared.
QString cardOf(VCardContact &contact, const QString &prodId = QString())
{
    // A contact that already has an updated time keeps it. The contact is changed in place, which
    // is why it is taken by non-const reference.
    if (!contact.updated.isValid())
        contact.updated = kUpdated;
    VCardWriter card;
    // The default empty prodId writes no PRODID line, as the six-line new card shows.
    card.prodId = prodId;
    return card.contactToString(contact);
}

QString lineStartingWith(const QString &card, const QString &prefix)
{
    for (const QString &line : cardLines(card)) {
        if (line.startsWith(prefix))
            return line;
    }
    // A value no real line can equal, so a missing line fails the comparison with a readable
    // message.
    return QStringLiteral("<no line>");
}

// ---------------------------------------------------------------- whole cards

TEST(VCardCardTest, NewContactGivesSixLines)
{
    VCardContact contact;
    const QString card = VCardWriter().contactToString(contact);
    const QStringList lines = cardLines(card);
    ASSERT_EQ(lines.size(), 6) << card.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("BEGIN:VCARD"));
    EXPECT_EQ(lines[1], QStringLiteral("VERSION:3.0"));
    EXPECT_EQ(lines[2], QStringLiteral("N:;;;;"));
    // With no name at all, FN is first name, a blank, then last name, which leaves a single blank.
    EXPECT_EQ(lines[3], QStringLiteral("FN: "));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^REV:\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"))
                    .match(lines[4])
                    .hasMatch())
        << lines[4].toStdString();
    EXPECT_EQ(lines[5], QStringLiteral("END:VCARD"));
}

TEST(VCardCardTest, RevWithoutUpdatedIsTheTimeOfWritingInUtc)
{
    VCardContact contact;
    // One second of slack either side allows the clock to tick during the write.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    const QString rev
        = lineStartingWith(VCardWriter().contactToString(contact), QStringLiteral("REV:")).mid(4);
    const QDateTime after = QDateTime::currentDateTimeUtc().addSecs(1);
    // chopped(1) drops the trailing Z. setTimeSpec then marks the parsed time as UTC so it
    // compares with the UTC bounds.
    QDateTime written = QDateTime::fromString(rev.chopped(1), QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    written.setTimeSpec(Qt::UTC);
    // REV has no milliseconds, so the lower bound is floored to the whole second as well.
    EXPECT_GE(written, before.addMSecs(-before.time().msec()));
    EXPECT_LE(written, after);
}

// Every line in its order, with every optional line present.
VCardContact fullContact(VCardVersion version)
{
    VCardContact c;
    c.version = version;
    c.firstName = QStringLiteral("Given");
    c.lastName = QStringLiteral("Family");
    c.middleName = QStringLiteral("M");
    c.namePrefix = QStringLiteral("Dr");
    c.nameSuffix = QStringLiteral("Jr");
    // The comma shows that FN escapes commas, giving "王\, 五".
    c.fullName = QStringLiteral("王, 五");
    c.id = QStringLiteral("uid-1");
    c.nickName = QStringLiteral("nick");
    c.company = QStringLiteral("公司");
    c.jobTitle = QStringLiteral("Boss");
    c.profession = QStringLiteral("Cook");
    c.websiteUrl = QStringLiteral("http://example.com/");
    c.source = QStringLiteral("src");
    c.timeZone = QStringLiteral("+08:00");
    c.birthday = QDateTime(QDate(1980, 2, 9), QTime(0, 0));
    c.updated = kUpdated;
    c.categories = QStringList { QStringLiteral("a"), QStringLiteral("b c") };
    // The "=" in the second note line shows that 2.1's quoted-printable encoding turns it into
    // =3D.
    c.note = QStringList { QStringLiteral("n1"), QStringLiteral("n=2") };
    c.geoLocation.latitude = 39.9;
    c.geoLocation.longitude = 116.4;
    c.sortString = QStringLiteral("sort");
    // add returns a pointer to a new item held by the list. The test only fills it in.
    VCardAddress *a = c.addresses.add();
    a->street = QStringLiteral("街");
    a->city = QStringLiteral("城");
    a->type = VCardFieldType::Work;
    a->preferred = true;
    a->mailingLabel = QStringList { QStringLiteral("L1"), QStringLiteral("L2") };
    VCardPhone *p = c.phoneNumbers.add();
    p->number = QStringLiteral("010");
    p->types = VCardPhoneTypes { VCardPhoneType::Voice, VCardPhoneType::Cell };
    p->preferred = true;
    VCardEmail *e = c.emails.add();
    e->address = QStringLiteral("a@b.c");
    e->type = VCardFieldType::Work;
    VCardSocialItem *s = c.socialProfile.add();
    s->uri = QStringLiteral("http://x/u");
    s->service = QStringLiteral("x");
    s->user = QStringLiteral("u");
    return c;
}

struct FullCardCase
{
    const char *name;
    VCardVersion version;
    QStringList lines;
};

class VCardFullCardTest : public ::testing::TestWithParam<FullCardCase>
{
};

TEST_P(VCardFullCardTest, WritesEveryLineInOrder)
{
    VCardContact contact = fullContact(GetParam().version);
    // With a prodId set, a PRODID line appears right after REV.
    const QString card = cardOf(contact, QStringLiteral("-//orvane//4.0.0"));
    EXPECT_EQ(cardLines(card), GetParam().lines) << card.toStdString();
}

// The rows show what differs by version. 2.1 writes bare type words and quoted-printable NOTE and
// LABEL lines. 3.0 and no version write TYPE= parameters and backslash-n in NOTE. 4.0 moves
// SORT-STRING onto N, moves the label into ADR as a LABEL parameter and writes GEO as a geo: value
// with a comma. URL, PRODID and X-SOCIALPROFILE read the same in every version.
INSTANTIATE_TEST_SUITE_P(Versions, VCardFullCardTest,
    ::testing::Values(
        FullCardCase { "V21", VCardVersion::V21,
            { "BEGIN:VCARD", "VERSION:2.1", "N:Given;Family;M;Dr;Jr", "FN:王\\, 五", "UID:uid-1",
                "NICKNAME:nick", "ORG:公司", "TITLE:Boss", "ROLE:Cook", "URL;WORK:http://example.com/",
                "SOURCE:src", "TZ:+08:00", "BDAY:19800209", "REV:2024-03-05T07:08:09Z",
                "PRODID:-//orvane//4.0.0", "CATEGORIES:a,\"b c\"",
                "NOTE;ENCODING=QUOTED-PRINTABLE:n1=0D=0An=3D2=0D=0A", "GEO:39.9;116.4", "SORT-STRING:sort",
                "ADR;PREF;WORK:;;街;城;;;", "LABEL;ENCODING=QUOTED-PRINTABLE:L1=0D=0AL2=0D=0A",
                "TEL;VOICE,CELL;PREF:010", "EMAIL;INTERNET;WORK:a@b.c",
                "X-SOCIALPROFILE;type=x;x-user=u:http://x/u", "END:VCARD" } },
        FullCardCase { "V30", VCardVersion::V30,
            { "BEGIN:VCARD", "VERSION:3.0", "N:Given;Family;M;Dr;Jr", "FN:王\\, 五", "UID:uid-1",
                "NICKNAME:nick", "ORG:公司", "TITLE:Boss", "ROLE:Cook", "URL;WORK:http://example.com/",
                "SOURCE:src", "TZ:+08:00", "BDAY:19800209", "REV:2024-03-05T07:08:09Z",
                "PRODID:-//orvane//4.0.0", "CATEGORIES:a,\"b c\"", "NOTE:n1\\nn=2\\n", "GEO:39.9;116.4",
                "SORT-STRING:sort", "ADR;TYPE=PREF;TYPE=WORK:;;街;城;;;",
                "LABEL;ENCODING=QUOTED-PRINTABLE:L1=0D=0AL2=0D=0A", "TEL;TYPE=VOICE,CELL;TYPE=PREF:010",
                "EMAIL;TYPE=INTERNET;TYPE=WORK:a@b.c", "X-SOCIALPROFILE;type=x;x-user=u:http://x/u",
                "END:VCARD" } },
        FullCardCase { "V40", VCardVersion::V40,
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
        FullCardCase { "NoVersion", VCardVersion::None,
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

// An empty fullName, or one made only of codes 32 and below, falls back to first name, a blank,
// then last name, with commas escaped. A fullName with other content is written untrimmed, so " 李"
// keeps its blank. A lone U+3000 counts as content.
TEST_P(VCardFullNameTest, FallsBackToFirstAndLastName)
{
    VCardContact c;
    c.fullName = GetParam().fullName;
    c.firstName = GetParam().first;
    c.lastName = GetParam().last;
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
    std::function<void(VCardContact &)> set;
    QString line;
};

class VCardCommaTest : public ::testing::TestWithParam<CommaCase>
{
};

// The prefix is the expected line up to and including its first colon, for example "URL;WORK:", so
// lineStartingWith finds the matching line.
TEST_P(VCardCommaTest, EscapesCommasOnlyWhereTheWriterDoes)
{
    VCardContact c;
    c.fullName = QStringLiteral("x");
    GetParam().set(c);
    const QString card = cardOf(c);
    const QString prefix = GetParam().line.left(GetParam().line.indexOf(QLatin1Char(':')) + 1);
    EXPECT_EQ(lineStartingWith(card, prefix), GetParam().line) << card.toStdString();
}

const QString kAb = QStringLiteral("a,b");
// FN, ORG, TITLE, ROLE and SOURCE escape commas. NICKNAME, URL, TZ, UID, N components, ADR
// components and TEL do not. The Several row shows that every comma is escaped, at the start, in
// the middle and side by side.
INSTANTIATE_TEST_SUITE_P(Fields, VCardCommaTest,
    ::testing::Values(
        CommaCase { "FullName", [](VCardContact &c) { c.fullName = kAb; }, QStringLiteral("FN:a\\,b") },
        CommaCase { "Company", [](VCardContact &c) { c.company = kAb; }, QStringLiteral("ORG:a\\,b") },
        CommaCase { "JobTitle", [](VCardContact &c) { c.jobTitle = kAb; }, QStringLiteral("TITLE:a\\,b") },
        CommaCase { "Profession", [](VCardContact &c) { c.profession = kAb; }, QStringLiteral("ROLE:a\\,b") },
        CommaCase { "Source", [](VCardContact &c) { c.source = kAb; }, QStringLiteral("SOURCE:a\\,b") },
        CommaCase { "NickName", [](VCardContact &c) { c.nickName = kAb; }, QStringLiteral("NICKNAME:a,b") },
        CommaCase {
            "WebsiteURL", [](VCardContact &c) { c.websiteUrl = kAb; }, QStringLiteral("URL;WORK:a,b") },
        CommaCase { "TimeZone", [](VCardContact &c) { c.timeZone = kAb; }, QStringLiteral("TZ:a,b") },
        CommaCase { "ID", [](VCardContact &c) { c.id = kAb; }, QStringLiteral("UID:a,b") },
        CommaCase {
            "NameComponent", [](VCardContact &c) { c.middleName = kAb; }, QStringLiteral("N:;;a,b;;") },
        CommaCase { "AddressComponent", [](VCardContact &c) { c.addresses.add()->country = kAb; },
            QStringLiteral("ADR;TYPE=HOME:;;;;;;a,b") },
        CommaCase { "Telephone", [](VCardContact &c) { c.phoneNumbers.add()->number = kAb; },
            QStringLiteral("TEL:a,b") },
        CommaCase { "Several", [](VCardContact &c) { c.company = QStringLiteral(",x,,"); },
            QStringLiteral("ORG:\\,x\\,\\,") }),
    [](const ::testing::TestParamInfo<CommaCase> &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- TEL

struct PhoneCase
{
    const char *name;
    VCardVersion version;
    VCardPhoneTypes types;
    bool preferred;
    QString line;
    // Defaults to Home, which writes no TEL type word. Work is written before the kinds, and Other
    // writes nothing.
    VCardFieldType fieldType = VCardFieldType::Home;
};

class VCardPhoneTest : public ::testing::TestWithParam<PhoneCase>
{
};

TEST_P(VCardPhoneTest, WritesKindsAndPreferenceForTheVersion)
{
    VCardContact c;
    c.version = GetParam().version;
    VCardPhone *p = c.phoneNumbers.add();
    p->number = QStringLiteral("13800138000");
    p->types = GetParam().types;
    p->preferred = GetParam().preferred;
    p->fieldType = GetParam().fieldType;
    EXPECT_EQ(lineStartingWith(cardOf(c), QStringLiteral("TEL")), GetParam().line);
}

// Kinds follow the writer's fixed order, not the order they were added. fromByte(0x7F) sets seven
// bits and gives TEXT, VOICE, FAX, CELL, VIDEO, PAGER, TEXTPHONE, while TextPhone added before Fax
// still gives FAX,TEXTPHONE. PREF follows the kinds as a parameter of its own: a bare word in 2.1,
// TYPE=PREF otherwise.
INSTANTIATE_TEST_SUITE_P(Cases, VCardPhoneTest,
    ::testing::Values(
        PhoneCase { "VoiceCellPref30", VCardVersion::V30, { VCardPhoneType::Voice, VCardPhoneType::Cell },
            true, QStringLiteral("TEL;TYPE=VOICE,CELL;TYPE=PREF:13800138000") },
        PhoneCase { "VoiceCellPref21", VCardVersion::V21, { VCardPhoneType::Voice, VCardPhoneType::Cell },
            true, QStringLiteral("TEL;VOICE,CELL;PREF:13800138000") },
        PhoneCase { "VoiceCellPref40", VCardVersion::V40, { VCardPhoneType::Voice, VCardPhoneType::Cell },
            true, QStringLiteral("TEL;TYPE=VOICE,CELL;TYPE=PREF:13800138000") },
        PhoneCase { "Plain21", VCardVersion::V21, {}, false, QStringLiteral("TEL:13800138000") },
        PhoneCase { "Plain30", VCardVersion::V30, {}, false, QStringLiteral("TEL:13800138000") },
        PhoneCase { "Plain40", VCardVersion::V40, {}, false, QStringLiteral("TEL:13800138000") },
        PhoneCase { "PrefOnly21", VCardVersion::V21, {}, true, QStringLiteral("TEL;PREF:13800138000") },
        PhoneCase { "AllKindsInTableOrder", VCardVersion::V30, VCardPhoneTypes::fromByte(0x7F), false,
            QStringLiteral("TEL;TYPE=TEXT,VOICE,FAX,CELL,VIDEO,PAGER,TEXTPHONE:13800138000") },
        PhoneCase { "OrderIsNotInsertionOrder", VCardVersion::V21,
            { VCardPhoneType::TextPhone, VCardPhoneType::Fax }, false,
            QStringLiteral("TEL;FAX,TEXTPHONE:13800138000") },
        PhoneCase { "WorkVoice30", VCardVersion::V30, { VCardPhoneType::Voice }, false,
            QStringLiteral("TEL;TYPE=WORK,VOICE:13800138000"), VCardFieldType::Work },
        PhoneCase { "WorkVoice21", VCardVersion::V21, { VCardPhoneType::Voice }, false,
            QStringLiteral("TEL;WORK,VOICE:13800138000"), VCardFieldType::Work },
        PhoneCase { "WorkAlone", VCardVersion::V30, {}, true,
            QStringLiteral("TEL;TYPE=WORK;TYPE=PREF:13800138000"), VCardFieldType::Work },
        PhoneCase { "OtherNotWritten", VCardVersion::V30, { VCardPhoneType::Cell }, false,
            QStringLiteral("TEL;TYPE=CELL:13800138000"), VCardFieldType::Other }),
    [](const ::testing::TestParamInfo<PhoneCase> &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- ADR, EMAIL

struct FieldTypeCase
{
    const char *name;
    VCardVersion version;
    VCardFieldType type;
    bool preferred;
    QString adr;
    QString email;
};

class VCardFieldTypeTest : public ::testing::TestWithParam<FieldTypeCase>
{
};

// The same type and preference are given to both an address and an email, so one row checks both
// lines.
TEST_P(VCardFieldTypeTest, WritesTypeParameterOnAddressAndEmail)
{
    VCardContact c;
    c.version = GetParam().version;
    VCardAddress *a = c.addresses.add();
    a->street = QStringLiteral("s");
    a->type = GetParam().type;
    a->preferred = GetParam().preferred;
    VCardEmail *e = c.emails.add();
    e->address = QStringLiteral("m@x");
    e->type = GetParam().type;
    e->preferred = GetParam().preferred;
    const QString card = cardOf(c);
    EXPECT_EQ(lineStartingWith(card, QStringLiteral("ADR")), GetParam().adr);
    EXPECT_EQ(lineStartingWith(card, QStringLiteral("EMAIL")), GetParam().email);
}

// Other writes an empty type value, "TYPE=" or a bare ";". Home and Work write their names, and
// PREF comes before the field type. Unlike TEL, ADR and EMAIL write HOME, and EMAIL always puts
// INTERNET first.
INSTANTIATE_TEST_SUITE_P(Cases, VCardFieldTypeTest,
    ::testing::Values(
        FieldTypeCase { "Other30", VCardVersion::V30, VCardFieldType::Other, false,
            QStringLiteral("ADR;TYPE=:;;s;;;;"), QStringLiteral("EMAIL;TYPE=INTERNET;TYPE=:m@x") },
        FieldTypeCase { "Other21", VCardVersion::V21, VCardFieldType::Other, false,
            QStringLiteral("ADR;:;;s;;;;"), QStringLiteral("EMAIL;INTERNET;:m@x") },
        FieldTypeCase { "Other40", VCardVersion::V40, VCardFieldType::Other, false,
            QStringLiteral("ADR;TYPE=:;;s;;;;"), QStringLiteral("EMAIL;TYPE=INTERNET;TYPE=:m@x") },
        FieldTypeCase { "HomeNoVersion", VCardVersion::None, VCardFieldType::Home, false,
            QStringLiteral("ADR;TYPE=HOME:;;s;;;;"), QStringLiteral("EMAIL;TYPE=INTERNET;TYPE=HOME:m@x") },
        FieldTypeCase { "HomeDefault21", VCardVersion::V21, VCardFieldType::Home, false,
            QStringLiteral("ADR;HOME:;;s;;;;"), QStringLiteral("EMAIL;INTERNET;HOME:m@x") },
        FieldTypeCase { "WorkPref21", VCardVersion::V21, VCardFieldType::Work, true,
            QStringLiteral("ADR;PREF;WORK:;;s;;;;"), QStringLiteral("EMAIL;INTERNET;PREF;WORK:m@x") },
        FieldTypeCase { "WorkPref30", VCardVersion::V30, VCardFieldType::Work, true,
            QStringLiteral("ADR;TYPE=PREF;TYPE=WORK:;;s;;;;"),
            QStringLiteral("EMAIL;TYPE=INTERNET;TYPE=PREF;TYPE=WORK:m@x") }),
    [](const ::testing::TestParamInfo<FieldTypeCase> &info) { return std::string(info.param.name); });

// Outside 4.0, each LABEL line comes right after its own ADR line, with "=" encoded as =3D and
// every label line ending in =0D=0A. In 4.0 the label becomes a quoted LABEL parameter on ADR, and
// no separate LABEL line is written.
TEST(VCardAddressTest, MailingLabelFollowsItsAddressOnlyOutside40)
{
    VCardContact c;
    VCardAddress *first = c.addresses.add();
    first->city = QStringLiteral("a");
    first->mailingLabel = QStringList { QStringLiteral("x=1") };
    c.addresses.add()->city = QStringLiteral("b");
    QStringList lines = cardLines(cardOf(c));
    const int at = lines.indexOf(QStringLiteral("ADR;TYPE=HOME:;;;a;;;"));
    ASSERT_GE(at, 0);
    EXPECT_EQ(lines.value(at + 1), QStringLiteral("LABEL;ENCODING=QUOTED-PRINTABLE:x=3D1=0D=0A"));
    EXPECT_EQ(lines.value(at + 2), QStringLiteral("ADR;TYPE=HOME:;;;b;;;"));

    c.version = VCardVersion::V40;
    lines = cardLines(cardOf(c));
    EXPECT_TRUE(lines.contains(QStringLiteral("ADR;TYPE=HOME;LABEL=\"x=1\\n\":;;;a;;;")));
    EXPECT_FALSE(cardOf(c).contains(QStringLiteral("LABEL;")));
}

// ---------------------------------------------------------------- GEO

struct GeoCase
{
    const char *name;
    VCardVersion version;
    double latitude;
    double longitude;
    QString line; // empty: no GEO line
};

class VCardGeoTest : public ::testing::TestWithParam<GeoCase>
{
};

// A zero in either coordinate means no GEO line, however the other one is set.
TEST_P(VCardGeoTest, WritesLocationOnlyWhenBothAreSet)
{
    VCardContact c;
    c.version = GetParam().version;
    c.geoLocation.latitude = GetParam().latitude;
    c.geoLocation.longitude = GetParam().longitude;
    const QString card = cardOf(c);
    if (GetParam().line.isEmpty())
        EXPECT_FALSE(card.contains(QStringLiteral("GEO"))) << card.toStdString();
    else
        EXPECT_EQ(lineStartingWith(card, QStringLiteral("GEO:")), GetParam().line);
}

// The rows show the number format. Up to 15 significant digits are kept, so 0.123456789012345678
// becomes 0.123456789012346. Whole numbers lose their decimal point, 0.00001 stays in fixed form
// and 0.000001 becomes 1e-06.
INSTANTIATE_TEST_SUITE_P(Cases, VCardGeoTest,
    ::testing::Values(GeoCase { "ZeroLatitude", VCardVersion::V30, 0, 116.4, QString() },
        GeoCase { "ZeroLongitude", VCardVersion::V30, 39.9, 0, QString() },
        GeoCase { "BothZero", VCardVersion::V40, 0, 0, QString() },
        GeoCase { "V30", VCardVersion::V30, 39.9042, 116.4074, QStringLiteral("GEO:39.9042;116.4074") },
        GeoCase { "V21Negative", VCardVersion::V21, -33.5, -70.25, QStringLiteral("GEO:-33.5;-70.25") },
        GeoCase { "V40", VCardVersion::V40, 39.9042, 116.4074, QStringLiteral("GEO:geo:39.9042,116.4074") },
        GeoCase { "WholeNumbers", VCardVersion::V30, 40, 116, QStringLiteral("GEO:40;116") },
        GeoCase { "FifteenDigits", VCardVersion::V30, 0.123456789012345678, 1,
            QStringLiteral("GEO:0.123456789012346;1") },
        GeoCase { "SmallStaysFixed", VCardVersion::V30, 0.00001, 1, QStringLiteral("GEO:0.00001;1") },
        GeoCase { "TinyIsScientific", VCardVersion::V30, 0.000001, 1, QStringLiteral("GEO:1e-06;1") }),
    [](const ::testing::TestParamInfo<GeoCase> &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- SORT-STRING, NOTE

struct SortCase
{
    const char *name;
    VCardVersion version;
    QString sortString;
    QString fullName;
    QString nLine;
    QString sortLine; // empty: none
};

class VCardSortStringTest : public ::testing::TestWithParam<SortCase>
{
};

// In 4.0 the sort string goes onto N as a parameter and comes only from sortString. In other
// versions it gets a line of its own, taken from sortString or else from fullName, with commas
// escaped as in FN. There is no line when both are empty.
TEST_P(VCardSortStringTest, GoesOnNameIn40AndOnItsOwnLineOtherwise)
{
    VCardContact c;
    c.version = GetParam().version;
    c.sortString = GetParam().sortString;
    c.fullName = GetParam().fullName;
    const QString card = cardOf(c);
    // The N line comes before NICKNAME and NOTE, so the first line starting with N is the name
    // line.
    EXPECT_EQ(lineStartingWith(card, QStringLiteral("N")), GetParam().nLine);
    if (GetParam().sortLine.isEmpty())
        EXPECT_FALSE(card.contains(QStringLiteral("\r\nSORT-STRING:"))) << card.toStdString();
    else
        EXPECT_EQ(lineStartingWith(card, QStringLiteral("SORT-STRING:")), GetParam().sortLine);
}

INSTANTIATE_TEST_SUITE_P(Cases, VCardSortStringTest,
    ::testing::Values(SortCase { "V40", VCardVersion::V40, QStringLiteral("zhang"), QStringLiteral("张"),
                          QStringLiteral("N;SORT-STRING=zhang:;;;;"), QString() },
        SortCase { "V40FullNameNotUsed", VCardVersion::V40, QString(), QStringLiteral("张"),
            QStringLiteral("N:;;;;"), QString() },
        SortCase { "V30", VCardVersion::V30, QStringLiteral("zhang"), QStringLiteral("张"),
            QStringLiteral("N:;;;;"), QStringLiteral("SORT-STRING:zhang") },
        SortCase { "V21", VCardVersion::V21, QStringLiteral("zhang"), QString(), QStringLiteral("N:;;;;"),
            QStringLiteral("SORT-STRING:zhang") },
        SortCase { "V30FallsBackToFullName", VCardVersion::V30, QString(), QStringLiteral("张,三"),
            QStringLiteral("N:;;;;"), QStringLiteral("SORT-STRING:张\\,三") },
        SortCase { "V30CommaEscapedAsInFn", VCardVersion::V30, QStringLiteral("zhang,san"), QString(),
            QStringLiteral("N:;;;;"), QStringLiteral("SORT-STRING:zhang\\,san") },
        SortCase {
            "V30Neither", VCardVersion::V30, QString(), QString(), QStringLiteral("N:;;;;"), QString() }),
    [](const ::testing::TestParamInfo<SortCase> &info) { return std::string(info.param.name); });

struct NoteCase
{
    const char *name;
    VCardVersion version;
    QStringList note;
    QString line; // empty: none
};

class VCardNoteTest : public ::testing::TestWithParam<NoteCase>
{
};

TEST_P(VCardNoteTest, EncodesLinesForTheVersion)
{
    VCardContact c;
    c.version = GetParam().version;
    c.note = GetParam().note;
    const QString card = cardOf(c);
    if (GetParam().line.isEmpty())
        EXPECT_FALSE(card.contains(QStringLiteral("NOTE"))) << card.toStdString();
    else
        EXPECT_EQ(lineStartingWith(card, QStringLiteral("NOTE")), GetParam().line);
}

// Every note line, the last included, is followed by a break. 2.1 writes =0D=0A in
// quoted-printable, with "=" as =3D. 3.0 and 4.0 write backslash-n. One empty line still gives a
// NOTE line, and an empty list gives none.
INSTANTIATE_TEST_SUITE_P(Cases, VCardNoteTest,
    ::testing::Values(NoteCase { "TwoLines21", VCardVersion::V21, { "广东 深圳", "a=b" },
                          QStringLiteral("NOTE;ENCODING=QUOTED-PRINTABLE:广东 深圳=0D=0Aa=3Db=0D=0A") },
        NoteCase { "TwoLines30", VCardVersion::V30, { "广东 深圳", "a=b" },
            QStringLiteral("NOTE:广东 深圳\\na=b\\n") },
        NoteCase { "TwoLines40", VCardVersion::V40, { "x", "y" }, QStringLiteral("NOTE:x\\ny\\n") },
        NoteCase { "OneEmptyLine30", VCardVersion::V30, { "" }, QStringLiteral("NOTE:\\n") },
        NoteCase { "NoLines", VCardVersion::V30, {}, QString() }),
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

// The header line ends at its colon. Then come pieces of at most 74 characters, each starting with
// one blank and ending with CR LF. For example, 150 characters give 74, 74 and 2, and exactly 148
// give two full pieces with no empty third.
TEST_P(VCardPhotoPiecesTest, WritesPhotoTextIn74CharacterPieces)
{
    VCardContact c;
    QString text;
    for (int i = 0; i < GetParam().length; ++i)
        text += QLatin1Char("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"[i % 64]);
    // Set as text with no picture, the photo is written with the default JPEG type, as the header
    // searched for below shows.
    c.setPhotoText(text);
    const QString card = cardOf(c);
    const int header = card.indexOf(QStringLiteral("PHOTO;ENCODING=BASE64;TYPE=JPEG:\r\n"));
    ASSERT_GE(header, 0) << card.toStdString();
    EXPECT_TRUE(card.endsWith(QStringLiteral("\r\nEND:VCARD")));
    // section from field 1 drops the header line. Chopping END:VCARD leaves the pieces, each still
    // ending in CR LF.
    const QString block
        = card.mid(header).section(QStringLiteral("\r\n"), 1).chopped(QStringLiteral("END:VCARD").size());
    QStringList pieces = block.split(QStringLiteral("\r\n"));
    ASSERT_EQ(pieces.takeLast(), QString()); // every piece ends with CR LF, then END:VCARD
    QList<int> sizes;
    QString joined;
    for (const QString &piece : pieces) {
        ASSERT_TRUE(piece.startsWith(QLatin1Char(' '))) << piece.toStdString();
        // The leading blank is not counted, so sizes are the Base64 characters each piece carries.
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

// Returns a 3 by 2 red image encoded by Qt's writer for the given format.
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
    VCardVersion version;
    VCardImageType type;
    QString header;
};

class VCardPhotoFormatTest : public ::testing::TestWithParam<PhotoFormatCase>
{
};

// setPhoto takes photoType from the loaded picture's format. The card's Base64 decodes back to
// exactly the bytes loaded, not to a re-encoded image.
TEST_P(VCardPhotoFormatTest, EmbedsThePictureFileAsItWasLoaded)
{
    VCardPicture picture;
    ASSERT_TRUE(picture.loadFromData(GetParam().bytes));
    VCardContact c;
    c.version = GetParam().version;
    c.photoType = VCardImageType::Gif == GetParam().type
        ? VCardImageType::Png
        : VCardImageType::Gif; // so that the picture must change it
    c.setPhoto(picture);
    EXPECT_EQ(c.photoType, GetParam().type);
    const QString card = cardOf(c);
    const int at = card.indexOf(GetParam().header + QStringLiteral("\r\n"));
    ASSERT_GE(at, 0) << card.toStdString();
    // Two is the length of the CR LF after the header.
    QString data = card.mid(at + GetParam().header.size() + 2).chopped(QStringLiteral("END:VCARD").size());
    // Removing CR LF plus blank undoes the folds, and removing the remaining CR LF drops the break
    // before END:VCARD.
    data.remove(QStringLiteral("\r\n ")).remove(QStringLiteral("\r\n"));
    EXPECT_EQ(QByteArray::fromBase64(data.trimmed().toLatin1()), GetParam().bytes);
    // Writing the card has also stored the encoded text on the contact.
    EXPECT_EQ(c.photoText(), base64Encode(GetParam().bytes));
}

// Only 2.1 writes ENCODING=b. The other versions, and no version, write ENCODING=BASE64.
INSTANTIATE_TEST_SUITE_P(Formats, VCardPhotoFormatTest,
    ::testing::Values(PhotoFormatCase { "Png30", encodedImage("PNG"), VCardVersion::V30, VCardImageType::Png,
                          QStringLiteral("PHOTO;ENCODING=BASE64;TYPE=PNG:") },
        PhotoFormatCase { "Jpeg21", encodedImage("JPEG"), VCardVersion::V21, VCardImageType::Jpeg,
            QStringLiteral("PHOTO;ENCODING=b;TYPE=JPEG:") },
        PhotoFormatCase { "Gif40", kGif, VCardVersion::V40, VCardImageType::Gif,
            QStringLiteral("PHOTO;ENCODING=BASE64;TYPE=GIF:") },
        PhotoFormatCase { "PngNoVersion", encodedImage("PNG"), VCardVersion::None, VCardImageType::Png,
            QStringLiteral("PHOTO;ENCODING=BASE64;TYPE=PNG:") }),
    [](const ::testing::TestParamInfo<PhotoFormatCase> &info) { return std::string(info.param.name); });

// A BMP picture leaves photoType as it was, and so does an empty picture. encodePhoto with no
// picture keeps the photo text already set.
TEST(VCardPhotoTest, OtherFormatOrEmptyPictureLeavesTypeAndText)
{
    VCardContact c;
    c.photoType = VCardImageType::Gif;
    VCardPicture bmp;
    ASSERT_TRUE(bmp.loadFromData(encodedImage("BMP")));
    c.setPhoto(bmp);
    EXPECT_EQ(c.photoType, VCardImageType::Gif);
    c.setPhoto(VCardPicture());
    EXPECT_EQ(c.photoType, VCardImageType::Gif);
    c.setPhotoText(QStringLiteral("QUJD"));
    c.encodePhoto();
    EXPECT_EQ(c.photoText(), QStringLiteral("QUJD"));
    // Bytes that are not an image make loadFromData return false.
    EXPECT_FALSE(VCardPicture().loadFromData("not an image"));
}

// An image set in memory with a format name is encoded in that format, and the pixels survive the
// round trip.
TEST(VCardPhotoTest, ImageMadeInMemoryIsEncodedInItsFormat)
{
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    VCardPicture picture;
    picture.setImage(image, "PNG");
    VCardContact c;
    c.setPhoto(picture);
    EXPECT_EQ(c.photoType, VCardImageType::Png);
    c.encodePhoto();
    QImage back;
    ASSERT_TRUE(back.loadFromData(QByteArray::fromBase64(c.photoText().toLatin1()), "PNG"));
    EXPECT_EQ(back.pixelColor(1, 1), QColor(Qt::blue));
}

struct ExternalPhotoCase
{
    const char *name;
    VCardVersion version;
    QString url;
    QString line; // empty: no PHOTO line
};

class VCardExternalPhotoTest : public ::testing::TestWithParam<ExternalPhotoCase>
{
};

// With ExternalUrl the PHOTO line carries photoUrl and the picture's type in the version's form: a
// bare word, TYPE=, or MEDIATYPE=image/png. The Base64 is never written, and an empty URL gives no
// PHOTO line at all.
TEST_P(VCardExternalPhotoTest, WritesThePhotoAddress)
{
    VCardContact c;
    c.version = GetParam().version;
    c.photoEncoding = VCardPhotoEncoding::ExternalUrl;
    c.photoUrl = GetParam().url;
    VCardPicture picture;
    ASSERT_TRUE(picture.loadFromData(encodedImage("PNG")));
    c.setPhoto(picture); // its Base64 is no address and stays out
    const QString card = cardOf(c);
    const QStringList lines = cardLines(card);
    if (GetParam().line.isEmpty()) {
        EXPECT_FALSE(card.contains(QStringLiteral("PHOTO"))) << card.toStdString();
    } else {
        ASSERT_GE(lines.size(), 2);
        // The PHOTO line is written last, just before END:VCARD.
        EXPECT_EQ(lines[lines.size() - 2], GetParam().line);
    }
    EXPECT_TRUE(endsEveryLineInCrLf(card)) << card.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Versions, VCardExternalPhotoTest,
    ::testing::Values(ExternalPhotoCase { "V21", VCardVersion::V21, QStringLiteral("http://x/p.png"),
                          QStringLiteral("PHOTO;PNG:http://x/p.png") },
        ExternalPhotoCase { "V30", VCardVersion::V30, QStringLiteral("http://x/p.png"),
            QStringLiteral("PHOTO;TYPE=PNG:http://x/p.png") },
        ExternalPhotoCase { "V40", VCardVersion::V40, QStringLiteral("http://x/p.png"),
            QStringLiteral("PHOTO;MEDIATYPE=image/png:http://x/p.png") },
        ExternalPhotoCase { "NoVersion", VCardVersion::None, QStringLiteral("http://x/p.png"),
            QStringLiteral("PHOTO;TYPE=PNG:http://x/p.png") },
        ExternalPhotoCase { "NoAddress", VCardVersion::V30, QString(), QString() }),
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

// A value is quoted when it contains a blank, comma, quote or control character, or when it is the
// only value and empty. Inner quotes are doubled. An empty value among others stays bare, and
// Chinese text and U+3000 are not quoted.
TEST_P(VCardCategoriesTest, QuotesLinesThatNeedIt)
{
    VCardContact c;
    c.categories = GetParam().lines;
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
    // "=" must become =3D before CR and LF become =0D=0A, otherwise the "=" of those escapes would
    // be encoded again. So "=0D" in the input gives =3D0D. Characters above ASCII pass through
    // unencoded.
    EXPECT_EQ(
        VCardWriter::encodeQuotedPrintable(QStringLiteral("a=b\r\n中")), QStringLiteral("a=3Db=0D=0A中"));
    EXPECT_EQ(VCardWriter::encodeQuotedPrintable(QStringLiteral("=0D")), QStringLiteral("=3D0D"));
}

TEST(VCardRulesTest, RevTimestampIsUtcWithTwoDigitFields)
{
    // Milliseconds are dropped, and a year below 1000 is not padded to four digits.
    EXPECT_EQ(VCardWriter::revTimestamp(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5, 678), Qt::UTC)),
        QStringLiteral("2024-01-02T03:04:05Z"));
    EXPECT_EQ(VCardWriter::revTimestamp(QDateTime(QDate(999, 12, 31), QTime(23, 59, 59), Qt::UTC)),
        QStringLiteral("999-12-31T23:59:59Z"));
    const QDateTime beijing(QDate(2024, 6, 1), QTime(8, 30, 0), QTimeZone(8 * 3600));
    // A time at +08:00 is converted to UTC, so 08:30 becomes 00:30 on the same date.
    EXPECT_EQ(VCardWriter::revTimestamp(beijing), QStringLiteral("2024-06-01T00:30:00Z"));
}

TEST(VCardRulesTest, BirthdayIsEightDigits)
{
    VCardContact c;
    c.birthday = QDateTime(QDate(2001, 7, 4), QTime(13, 0));
    // Only the date is written, as yyyyMMdd, and the time of day is dropped.
    EXPECT_EQ(lineStartingWith(cardOf(c), QStringLiteral("BDAY")), QStringLiteral("BDAY:20010704"));
}

// ---------------------------------------------------------------- copies

TEST(VCardAssignTest, CopiesEverythingButSocialProfileAndPhotoText)
{
    // The 2.1 full contact brings quoted-printable lines, so the comparison below covers those
    // too.
    VCardContact source = fullContact(VCardVersion::V21);
    VCardPicture picture;
    ASSERT_TRUE(picture.loadFromData(encodedImage("PNG")));
    source.setPhoto(picture);
    source.encodePhoto();
    source.photoUrl = QStringLiteral("http://x/p");
    // ExternalUrl keeps the Base64 out of both cards, so the copy's empty photo text cannot make
    // the texts differ.
    source.photoEncoding = VCardPhotoEncoding::ExternalUrl;

    VCardContact copy;
    copy.assign(source);
    // assign copies neither the social profiles nor the encoded photo text. The picture and its
    // type do come across.
    EXPECT_EQ(copy.socialProfile.count(), 0);
    EXPECT_TRUE(copy.photoText().isEmpty());
    EXPECT_FALSE(copy.photo().isEmpty());
    EXPECT_EQ(copy.photoType, VCardImageType::Png);
    EXPECT_EQ(copy.photoUrl, source.photoUrl);

    // Apart from the social lines, the two cards are the same text.
    source.socialProfile.clear();
    // With the source's social lines gone, the two cards must match line for line.
    EXPECT_EQ(cardOf(copy), cardOf(source));

    // The lists are copies, not shared.
    copy.phoneNumbers.item(0)->number = QStringLiteral("999");
    copy.addresses.item(0)->mailingLabel.append(QStringLiteral("L3"));
    EXPECT_EQ(source.phoneNumbers.item(0)->number, QStringLiteral("010"));
    EXPECT_EQ(source.addresses.item(0)->mailingLabel.size(), 2);
}

TEST(VCardAssignTest, CollectionsCopyTheirItems)
{
    VCardWriter card;
    card.contacts.add()->fullName = QStringLiteral("a");
    VCardContactList other;
    other.add()->fullName = QStringLiteral("b");
    other.add()->fullName = QStringLiteral("c");
    // setContacts copies the items, so changing other afterwards leaves the writer's list
    // unchanged, and the list stays owned by the writer.
    card.setContacts(other);
    other.item(0)->fullName = QStringLiteral("changed");
    ASSERT_EQ(card.contacts.count(), 2);
    EXPECT_EQ(card.contacts.item(0)->fullName, QStringLiteral("b"));
    EXPECT_EQ(card.contacts.owner(), &card);

    VCardContact replacement;
    replacement.fullName = QStringLiteral("d");
    // setItem replaces the item at that index with a copy of the given contact.
    card.contacts.setItem(1, replacement);
    EXPECT_EQ(card.contacts.item(1)->fullName, QStringLiteral("d"));
    card.contacts.insert(0)->fullName = QStringLiteral("first");
    EXPECT_EQ(card.contacts.item(0)->fullName, QStringLiteral("first"));
    // After insert(0) there are three items at indices 0 to 2, so index 3 is out of range and
    // gives nullptr.
    EXPECT_EQ(card.contacts.item(3), nullptr);

    const VCardWriter copy(card);
    // A copied writer's list reports the copy as its owner, not the original.
    EXPECT_EQ(copy.contacts.owner(), &copy);
    EXPECT_EQ(copy.contacts.count(), 3);
}

// ---------------------------------------------------------------- folding

struct FoldCase
{
    const char *name;
    VCardVersion version;
    QString fullName;
    int pieces; // the physical lines the FN line takes
};

class VCardFoldTest : public ::testing::TestWithParam<FoldCase>
{
};

// A line past 75 octets of UTF-8 goes on after CR LF and a blank, never
// parting the octets of one character; unfolded, it is the line it was.
TEST_P(VCardFoldTest, FoldsLongLinesBetweenCharacters)
{
    VCardContact c;
    c.version = GetParam().version;
    c.fullName = GetParam().fullName;
    const QString card = cardOf(c);
    EXPECT_TRUE(endsEveryLineInCrLf(card)) << card.toStdString();

    const QStringList lines = cardLines(card);
    qsizetype first = 0;
    while (first < lines.size() && !lines[first].startsWith(QStringLiteral("FN:")))
        ++first;
    ASSERT_LT(first, lines.size()) << card.toStdString();
    // Continuation lines start with a blank, so the FN line's pieces run until the first line that
    // does not.
    qsizetype end = first + 1;
    while (end < lines.size() && lines[end].startsWith(QLatin1Char(' ')))
        ++end;
    EXPECT_EQ(end - first, GetParam().pieces) << card.toStdString();

    QString unfolded;
    for (qsizetype i = first; i < end; ++i) {
        // Each piece is whole UTF-8 on its own: no character is cut.
        const QByteArray octets = lines[i].toUtf8();
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString decoded = decoder.decode(octets);
        EXPECT_FALSE(decoder.hasError()) << i;
        // Version 2.1 is not folded, so only the other versions are held to 75 octets a line.
        if (GetParam().version != VCardVersion::V21)
            EXPECT_LE(octets.size(), 75) << lines[i].toStdString();
        // Dropping each continuation's leading blank rebuilds the logical line.
        unfolded += i == first ? decoded : decoded.mid(1);
    }
    EXPECT_EQ(unfolded, QStringLiteral("FN:") + VCardWriter::escapeCommas(GetParam().fullName));
}

// "FN:" takes 3 octets, so 72 ASCII letters fill exactly 75 octets and 73 need a fold. U+5F20
// takes 3 octets, so 24 of them make 75 and 25 make 78. A continuation holds a blank plus 24 such
// characters, 73 octets, so 100 of them split 24+24+24+24+4 into 5 pieces. 40 two-octet characters
// make 83 octets. 40 commas escape to 80 characters.
INSTANTIATE_TEST_SUITE_P(Cases, VCardFoldTest,
    ::testing::Values(FoldCase { "AsciiOf75Octets", VCardVersion::V30, QString(72, QLatin1Char('a')), 1 },
        FoldCase { "AsciiOf76Octets", VCardVersion::V30, QString(73, QLatin1Char('a')), 2 },
        FoldCase { "ChineseOf75Octets", VCardVersion::V30, QString(24, QChar(0x5F20)), 1 },
        FoldCase { "ChineseOf78Octets", VCardVersion::V30, QString(25, QChar(0x5F20)), 2 },
        // 24 characters on the first line, 24 after each blank.
        FoldCase { "LongChinese", VCardVersion::V40, QString(100, QChar(0x5F20)), 5 },
        FoldCase { "TwoOctetCharacters", VCardVersion::V30, QString(40, QChar(0xE9)), 2 },
        // Three octets short of the end: the four of the emoji go on the next line.
        FoldCase { "FourOctetsAtTheEdge", VCardVersion::V30,
            QString(69, QLatin1Char('a')) + QChar(0xD83D) + QChar(0xDE00) + QStringLiteral("bb"), 2 },
        FoldCase { "EscapedCommas", VCardVersion::V30, QString(40, QLatin1Char(',')), 2 },
        // 2.1 keeps the blank of a fold when unfolding.
        FoldCase { "Version21IsNotFolded", VCardVersion::V21, QString(100, QChar(0x5F20)), 1 }),
    [](const ::testing::TestParamInfo<FoldCase> &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- outputs

class VCardOutputTest : public ::testing::Test
{
protected:
    // Two contacts with the fixed REV. The second holds photo text, so its card ends with a PHOTO
    // block.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        VCardContact *a = m_card.contacts.add();
        a->fullName = QStringLiteral("张三");
        a->updated = kUpdated;
        VCardContact *b = m_card.contacts.add();
        b->fullName = QStringLiteral("李四");
        b->updated = kUpdated;
        b->setPhotoText(QStringLiteral("QUJD"));
    }
    QString path(const QString &name) const { return m_dir.filePath(name); }
    static QByteArray readAll(const QString &fileName)
    {
        QFile f(fileName);
        // An unreadable file returns a marker rather than an empty array, so it cannot pass for an
        // empty file.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    }

    QTemporaryDir m_dir;
    VCardWriter m_card;
};

TEST_F(VCardOutputTest, FileOfTwoCardsEndsEveryLineInCrLf)
{
    // saveToFile writes each card followed by CR LF, in UTF-8.
    ASSERT_TRUE(m_card.saveToFile(path(QStringLiteral("two.vcf"))));
    const QByteArray bytes = readAll(path(QStringLiteral("two.vcf")));
    const QByteArray card1 = m_card.contactToString(*m_card.contacts.item(0)).toUtf8();
    const QByteArray card2 = m_card.contactToString(*m_card.contacts.item(1)).toUtf8();
    EXPECT_EQ(bytes, card1 + "\r\n" + card2 + "\r\n");
    EXPECT_TRUE(bytes.startsWith(
        "BEGIN:VCARD\r\nVERSION:3.0\r\nN:;;;;\r\nFN:\xE5\xBC\xA0\xE4\xB8\x89\r\n")); // no BOM, UTF-8
    // The short photo text fits in one piece, with its leading blank, just before END:VCARD.
    EXPECT_TRUE(card2.contains("PHOTO;ENCODING=BASE64;TYPE=JPEG:\r\n QUJD\r\nEND:VCARD"));
    EXPECT_TRUE(endsEveryLineInCrLf(bytes)) << bytes.toStdString();
}

// UTF-8 has no form for half a surrogate pair: the file carries U+FFFD, as the
// exports' files do, and the pair beside it stays whole.
TEST_F(VCardOutputTest, LoneSurrogateHalfIsWrittenAsReplacementCharacter)
{
    m_card.contacts.item(0)->fullName
        = QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b") + QChar(0xD83D) + QChar(0xDE00);
    ASSERT_TRUE(m_card.saveToFile(path(QStringLiteral("half.vcf"))));
    const QByteArray bytes = readAll(path(QStringLiteral("half.vcf")));
    EXPECT_TRUE(bytes.contains("\r\nFN:a\xEF\xBF\xBD"
                               "b\xF0\x9F\x98\x80\r\n"))
        << bytes.toStdString();
    // No "?" may stand in for the lone half.
    EXPECT_FALSE(bytes.contains('?'));

    // The file is the cards as appendCard makes them, in UTF-8.
    QString card;
    // appendCard adds the card followed by CR LF to the given text.
    m_card.appendCard(card, *m_card.contacts.item(0));
    EXPECT_EQ(card, m_card.contactToString(*m_card.contacts.item(0)) + QStringLiteral("\r\n"));
    const QByteArray encoded = QStringEncoder(QStringEncoder::Utf8).encode(card);
    EXPECT_TRUE(bytes.startsWith(encoded));
}

TEST_F(VCardOutputTest, SaveToStringEndsEveryCardWithLf)
{
    // saveToString ends each card with LF alone, unlike the files, and an empty list gives an
    // empty string.
    const QString text = m_card.saveToString();
    EXPECT_EQ(text,
        m_card.contactToString(*m_card.contacts.item(0)) + QLatin1Char('\n')
            + m_card.contactToString(*m_card.contacts.item(1)) + QLatin1Char('\n'));
    EXPECT_TRUE(VCardWriter().saveToString().isEmpty());
}

TEST_F(VCardOutputTest, SaveToStreamEmptiesTheDeviceFirst)
{
    QByteArray data("old content that is longer than nothing");
    QBuffer buffer(&data);
    ASSERT_TRUE(buffer.open(QIODevice::ReadWrite));
    // Putting the position at the end shows that saveToStream empties the device rather than
    // appending at the current position.
    buffer.seek(buffer.size());
    VCardWriter empty;
    EXPECT_TRUE(empty.saveToStream(buffer));
    EXPECT_TRUE(data.isEmpty());

    QFile file(path(QStringLiteral("old.vcf")));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // 5000 bytes of old content are longer than the two cards, so any leftover tail would show in
    // the comparison.
    file.write(QByteArray(5000, 'x'));
    EXPECT_TRUE(m_card.saveToStream(file));
    file.close();
    // saveToString ends cards with LF, and swapping those for CR LF gives exactly what the stream
    // received.
    EXPECT_EQ(readAll(path(QStringLiteral("old.vcf"))),
        m_card.saveToString()
            .replace(QStringLiteral("END:VCARD\n"), QStringLiteral("END:VCARD\r\n"))
            .toUtf8());
}

TEST_F(VCardOutputTest, EmptyListLeavesAnEmptyFile)
{
    QFile old(path(QStringLiteral("empty.vcf")));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("previous");
    old.close();
    // An empty list still opens and truncates the file, replacing the old content with nothing.
    ASSERT_TRUE(VCardWriter().saveToFile(path(QStringLiteral("empty.vcf"))));
    EXPECT_EQ(QFileInfo(path(QStringLiteral("empty.vcf"))).size(), 0);
}

TEST_F(VCardOutputTest, FailedSaveReportsAndLeavesNoFile)
{
    QString error;
    const QString target = path(QStringLiteral("missing/dir/x.vcf"));
    // A missing directory makes saveToFile return false, fill in the error text and create no
    // file.
    EXPECT_FALSE(m_card.saveToFile(target, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFile::exists(target));

    QBuffer closed;
    // A buffer that was never opened makes saveToStream return false.
    EXPECT_FALSE(m_card.saveToStream(closed, &error));
}

TEST_F(VCardOutputTest, SingleContactFileIsGbkWithCrLf)
{
    VCardContact outside; // not in the list
    outside.fullName = QStringLiteral("王五");
    outside.updated = kUpdated;
    // This overload writes only the given contact, in GBK with a CR LF after it. The contact need
    // not be in the list, and the list is left as it was.
    ASSERT_TRUE(m_card.saveToFile(path(QStringLiteral("one.vcf")), outside));
    const QByteArray bytes = readAll(path(QStringLiteral("one.vcf")));
    EXPECT_EQ(bytes, unicodeToGbk(m_card.contactToString(outside)) + "\r\n");
    EXPECT_TRUE(bytes.contains("FN:\xCD\xF5\xCE\xE5\r\n")); // 王五 in GBK
    EXPECT_EQ(m_card.contacts.count(), 2);

    const QString target = path(QStringLiteral("missing/one.vcf"));
    EXPECT_FALSE(m_card.saveToFile(target, outside));
    EXPECT_FALSE(QFile::exists(target));
}

TEST_F(VCardOutputTest, WritingRefreshesPhotoTextAndKeepsTheList)
{
    VCardPicture picture;
    ASSERT_TRUE(picture.loadFromData(kGif));
    m_card.contacts.item(1)->setPhoto(picture);
    // Writing encodes the new picture into the photo text, replacing the text set in SetUp, and
    // leaves the list's size unchanged.
    m_card.saveToString();
    EXPECT_EQ(m_card.contacts.item(1)->photoText(), base64Encode(kGif));
    EXPECT_EQ(m_card.contacts.count(), 2);
}

} // namespace
