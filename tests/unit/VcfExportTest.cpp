/*
 * Checks the vCard export from start to finish. The fixture table is saved as a .vcf file, and the
 * test checks the raw bytes: CR LF endings, one BEGIN, END and PRODID per card, and folds of at
 * most 75 octets that never split a UTF-8 character. The file is then read back through ical.js
 * under node, and each card's properties are compared with the table's cells. A parameterised
 * suite pins down how VcfExport::line flattens text. The last test builds every card with
 * VCardWriter itself from the same cells and compares the two streams byte for byte, leaving REV
 * aside.
 */
#include "export/VcfExport.h"

#include "export/ContactNumbers.h"
#include "export/TableExport.h"
#include "export/VCardWriter.h"
#include "support/ExportFixture.h"
#include "support/QtPrinters.h"
#include "support/ToolReaders.h"

#include <QBuffer>
#include <QStringDecoder>
#include <QStringEncoder>
#include <gtest/gtest.h>

namespace {

// The cards as ical.js reads them, and as the vCard writer writes them.
class VcfExportTest : public ExportFixture
{
};

TEST_F(VcfExportTest, VcfReadsBackWithIcalJs)
{
    VCardWriter vCardWriter;
    vCardWriter.prodId = QStringLiteral("-//Orvane//test");
    const ExportOutcome outcome = TableExport::saveVcf(path(QStringLiteral("t.vcf")), m_table, vCardWriter);
    ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();
    EXPECT_EQ(outcome.rows, 4);
    // saveVcf only uses the writer for settings such as prodId, so its contacts list stays empty
    // after four cards are written.
    EXPECT_EQ(vCardWriter.contacts.count(), 0) << "no list of contacts is built";

    const QByteArray bytes = readAll(path(QStringLiteral("t.vcf")));
    // The first card opens the file directly, with nothing written before it.
    EXPECT_TRUE(bytes.startsWith("BEGIN:VCARD\r\nVERSION:3.0\r\n"));
    EXPECT_EQ(bytes.count("END:VCARD\r\n"), 4);
    EXPECT_EQ(bytes.count("PRODID:-//Orvane//test\r\n"), 4);
    // Counting bare LF and bare CR against CR LF pairs proves that no lone LF or lone CR appears
    // anywhere.
    EXPECT_EQ(bytes.count('\n'), bytes.count("\r\n")) << "every line ends in CR LF";
    EXPECT_EQ(bytes.count('\r'), bytes.count("\r\n"));
    // The raw bytes are checked here because the reader unescapes values, which would hide whether
    // the comma was escaped.
    EXPECT_TRUE(QString::fromUtf8(bytes).contains(QStringLiteral("\r\nSORT-STRING:张记\\,\"老\"店 二楼\r\n")))
        << "SORT-STRING escapes its comma as FN does";

    // The script prints each card as an array of properties, and each property is an array: index
    // 0 is the lowercase name, 1 the parameter object and 2 the value, as the lambdas below index
    // them.
    const QJsonArray cards = ToolReaders::run(QStringLiteral("node"),
        { kTools + "read_vcf.js", path("t.vcf"), QStringLiteral(ORVANE_TEST_NODE_MODULES) })
                                 .array();
    ASSERT_EQ(cards.size(), 4);

    // Collects every property of the given name, in the order the file holds them.
    const auto values = [](const QJsonValue &card, const QString &name) {
        QJsonArray found;
        for (const QJsonValue &p : card.toArray()) {
            if (p.toArray()[0].toString() == name)
                found.append(p);
        }
        return found;
    };
    const auto text = [&](const QJsonValue &card, const QString &name) {
        const QJsonArray found = values(card, name);
        return found.isEmpty() ? QStringLiteral("<none>") : found[0].toArray()[2].toString();
    };
    // Each TEL as value and type words, "+86...|CELL".
    const auto tels = [&](const QJsonValue &card) {
        QStringList list;
        for (const QJsonValue &tel : values(card, "tel")) {
            // The type parameter is an array when several type words were written and a plain
            // string when there is one; joining gives for example "WORK,VOICE".
            const QJsonValue type = tel.toArray()[1].toObject().value("type");
            const QString words
                = type.isArray() ? texts(type.toArray()).join(QLatin1Char(',')) : type.toString();
            list.append(tel.toArray()[2].toString() + QLatin1Char('|') + words);
        }
        return list;
    };

    // The line break inside the name becomes a space: a vCard line holds none.
    const QString name = QStringLiteral("张记,\"老\"店 二楼");
    // FN, ORG and SORT-STRING all come from the same name cell, so all three read back alike.
    EXPECT_EQ(text(cards[0], "fn"), name);
    EXPECT_EQ(text(cards[0], "org"), name);
    EXPECT_EQ(text(cards[0], "sort-string"), name);
    // A landline is typed WORK,VOICE and a mobile CELL, in the order the phone cell lists them.
    EXPECT_EQ(tels(cards[0]), (QStringList { "+861065253310,8001|WORK,VOICE", "+8613812345678|CELL" }));
    const QJsonArray adr = values(cards[0], "adr");
    ASSERT_EQ(adr.size(), 1);
    const QJsonArray adrParts = adr[0].toArray()[2].toArray();
    // ADR always reads back as seven components, and the street is component 2.
    ASSERT_EQ(adrParts.size(), 7);
    EXPECT_EQ(adrParts[2].toString(), QStringLiteral("深圳市,南山区 科技园"));
    EXPECT_EQ(adr[0].toArray()[1].toObject().value("type").toString(), QStringLiteral("WORK"));
    // NOTE holds the row's further cells and then the source line, each ended by a line break.
    EXPECT_EQ(text(cards[0], "note"), QStringLiteral("广东 深圳\n餐饮 火锅\n来源：搜狗地图、高德地图\n"));

    // A formula-like name is written as it stands; a vCard gets no spreadsheet escaping.
    EXPECT_EQ(text(cards[1], "fn"), QStringLiteral("=HYPERLINK(\"http://x\")"));
    const QJsonArray adr2 = values(cards[1], "adr")[0].toArray()[2].toArray();
    EXPECT_EQ(adr2.size(), 7); // the semicolon stays inside the street
    // The escaped semicolon and backslash read back literally instead of splitting the address.
    EXPECT_EQ(adr2[2].toString(), QStringLiteral("a;b\\c"));
    EXPECT_EQ(tels(cards[1]), QStringList { "+861012345678|WORK,VOICE" }) << "one number, not four pieces";

    EXPECT_EQ(text(cards[2], "fn"), QStringLiteral("O'Brien"));
    EXPECT_TRUE(values(cards[2], "tel").isEmpty());
    // Text shaped like an escape is kept literally, not decoded.
    EXPECT_EQ(values(cards[2], "adr")[0].toArray()[2].toArray()[2].toString(), QStringLiteral("_x0041_"));
    EXPECT_TRUE(values(cards[2], "note").isEmpty());

    // Every line break is a blank; other controls and lone halves U+FFFD.
    EXPECT_EQ(text(cards[3], "fn"),
        QStringLiteral("坏") + chars({ 0xFFFE, 0xFFFF, 0xFFFD, 'x', 0xFFFD, 0xFFFD, 0xFFFD })
            + QStringLiteral("     尾"));
    EXPECT_EQ(tels(cards[3]), QStringList { "+861065253310|WORK,VOICE" });
    // The part of the phone cell that is not a number comes first in NOTE, before the source line.
    EXPECT_EQ(text(cards[3], "note"), QStringLiteral("0755-8888\n来源：360地图\n"))
        << "the piece that is no number is kept";
    EXPECT_EQ(
        values(cards[3], "adr")[0].toArray()[2].toArray()[2].toString(), QStringLiteral("地址") + kFffd);
}

// Long names, addresses and notes are folded; the parser unfolds them into
// what the table held, whatever the characters at the folds.
TEST_F(VcfExportTest, VcfFoldsLongLinesThatReadBackWhole)
{
    // The 40 characters cycle through ASCII, a three-byte CJK character and a four-byte emoji, so
    // the folds fall next to multibyte characters of every width.
    QString name;
    for (int i = 0; i < 40; ++i)
        name += i % 3 == 0 ? QStringLiteral("a") : i % 3 == 1 ? QStringLiteral("店") : QStringLiteral("😀");
    // 70 three-byte characters make a 210-octet street, so ADR needs at least two folds.
    const QString street = QString(70, QChar(0x8857)); // 街
    m_table = tableOf({ { "1", name, "13812345678 营业时间很长很长很长很长很长很长很长很长很长", street,
        QStringLiteral("广东省 深圳市 南山区 粤海街道 科技园"), "k" } });
    ASSERT_TRUE(TableExport::saveVcf(path(QStringLiteral("long.vcf")), m_table, VCardWriter()).ok);

    const QByteArray bytes = readAll(path(QStringLiteral("long.vcf")));
    const QList<QByteArray> lines = bytes.split('\n');
    int folds = 0;
    // Splitting on LF leaves an empty last piece after the final CR LF, which is why that piece is
    // dropped.
    for (const QByteArray &line : lines.mid(0, lines.size() - 1)) {
        ASSERT_TRUE(line.endsWith('\r')) << line.toStdString();
        // The limit is 75 octets, not counting the CR.
        EXPECT_LE(line.size() - 1, 75) << line.toStdString();
        // A fresh decoder for each line means any error comes from this line alone, i.e. a
        // character cut at its edge.
        QStringDecoder utf8(QStringDecoder::Utf8);
        (void)utf8.decode(line);
        EXPECT_FALSE(utf8.hasError()) << "a character cut at the fold: " << line.toStdString();
        // A continuation line begins with a single space.
        folds += line.startsWith(' ');
    }
    EXPECT_GE(folds, 5);

    const QJsonArray cards = ToolReaders::vcf(path(QStringLiteral("long.vcf"))).array();
    ASSERT_EQ(cards.size(), 1);
    QJsonObject read;
    // Properties are keyed by name, so if a name repeats, its last value wins.
    for (const QJsonValue &p : cards[0].toArray())
        read.insert(p.toArray()[0].toString(), p.toArray()[2]);
    EXPECT_EQ(read.value("fn").toString(), name);
    EXPECT_EQ(read.value("adr").toArray()[2].toString(), street);
    EXPECT_EQ(read.value("note").toString(),
        QStringLiteral(
            "营业时间很长很长很长很长很长很长很长很长很长\n广东省 深圳市 南山区 粤海街道 科技园\nk\n"));
}

// name becomes the test's suffix, text is the input and line is what VcfExport::line must return.
struct VcardLineCase
{
    const char *name;
    QString text;
    QString line;
};

class VcardLineTest : public ::testing::TestWithParam<VcardLineCase>
{
};

TEST_P(VcardLineTest, MakesOneLine)
{
    EXPECT_EQ(VcfExport::line(GetParam().text), GetParam().line);
}

// A CR LF pair becomes one blank, while lone CR, LF, VT, FF, NEL, LS and PS each become one blank;
// tab is kept, and NUL and ESC become U+FFFD.
INSTANTIATE_TEST_SUITE_P(Cases, VcardLineTest,
    ::testing::Values(VcardLineCase { "Plain", "张三", "张三" },
        VcardLineCase { "CrLfIsOneBreak", "a\r\nb", "a b" },
        VcardLineCase { "LoneCrAndLf", "a\rb\nc", "a b c" },
        VcardLineCase { "VerticalTabAndFormFeed", chars({ 'a', 0x0B, 'b', 0x0C, 'c' }), "a b c" },
        VcardLineCase { "UnicodeBreaks", chars({ 'a', 0x85, 'b', 0x2028, 'c', 0x2029, 'd' }), "a b c d" },
        VcardLineCase { "TabStays", "a\tb", "a\tb" },
        VcardLineCase { "OtherControls", chars({ 'a', 0, 0x1B, 'b' }), chars({ 'a', 0xFFFD, 0xFFFD, 'b' }) }),
    [](const ::testing::TestParamInfo<VcardLineCase> &info) { return std::string(info.param.name); });

// The cards are what the vCard writer itself writes for the contact a
// listing makes, byte for byte (REV, the moment of writing, aside).
// The fixture's rows and the read-ahead tests' own.
class VcfExportAheadTest : public ExportAheadFixture
{
};

TEST_F(VcfExportAheadTest, VcfCardsAreWhatTheVCardWriterWrites)
{
    // Mirrors vCard 3.0 text escaping, with the backslash done first so that backslashes added for
    // semicolons are not doubled. FN is built with commas left as they are; street and notes have
    // them escaped.
    const auto escaped = [](const QString &text, bool commas) {
        QString out = text;
        out.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
        out.replace(QLatin1Char(';'), QLatin1String("\\;"));
        if (commas)
            out.replace(QLatin1Char(','), QLatin1String("\\,"));
        return out;
    };
    // Flattens the text with VcfExport::line and then trims code units of 32 or below from both
    // ends, so " a\r\n" becomes " a " and then "a".
    const auto field = [](const QString &text) {
        QString line = VcfExport::line(text);
        while (!line.isEmpty() && line.front().unicode() <= 32)
            line.remove(0, 1);
        while (!line.isEmpty() && line.back().unicode() <= 32)
            line.chop(1);
        return line;
    };
    // REV holds the moment of writing, which differs between the two writes.
    const auto withoutRev = [](const QByteArray &bytes) {
        QList<QByteArray> lines = bytes.split('\n');
        lines.removeIf([](const QByteArray &line) { return line.startsWith("REV:"); });
        return lines.join('\n');
    };

    // Runs once with an empty PRODID and once with a PRODID that contains a comma.
    for (const QString &prodId : { QString(), QStringLiteral("-//Orvane//test,1") }) {
        VCardWriter writer;
        writer.prodId = prodId;
        QByteArray expected;
        for (int row = 0; row < m_table.rowCount(); ++row) {
            // Blank rows get no card; the rows check below expects the fixture to hold exactly
            // one.
            if (ExportRows::isBlankRow(m_table, row))
                continue;
            const ContactNumbers numbers = ContactNumbers::parse(m_table.cell(row, 2));
            VCardContact contact;
            contact.version = VCardVersion::V30;
            contact.fullName = escaped(field(m_table.cell(row, 1)), false);
            // ORG repeats the name, just as FN does.
            contact.company = contact.fullName;
            for (const ContactNumbers::Number &number : numbers.numbers()) {
                VCardPhone *phone = contact.phoneNumbers.add();
                phone->number = ContactNumbers::telValue(number);
                // A mobile number gets CELL and no field type; any other number gets VOICE with
                // WORK, which reads back as "WORK,VOICE".
                phone->types
                    = VCardPhoneTypes { number.mobile ? VCardPhoneType::Cell : VCardPhoneType::Voice };
                if (!number.mobile)
                    phone->fieldType = VCardFieldType::Work;
            }
            if (!field(m_table.cell(row, 3)).isEmpty()) {
                VCardAddress *address = contact.addresses.add();
                address->street = escaped(field(m_table.cell(row, 3)), true);
                address->type = VCardFieldType::Work;
            }
            // Notes go in this order: the non-number rest of the phone cell, cells 4 and 5, then
            // the source. Pieces that are empty after trimming are skipped.
            for (const QString &note : { numbers.rest(), m_table.cell(row, 4), m_table.cell(row, 5) }) {
                if (!field(note).isEmpty())
                    contact.note.append(escaped(field(note), true));
            }
            // The source is tested for emptiness before trimming, so a source made only of blanks
            // still adds the prefixed line.
            if (!m_table.source(row).isEmpty())
                contact.note.append(QStringLiteral("来源：") + escaped(field(m_table.source(row)), true));
            // As a stream writes it: QString::toUtf8 would make a lone
            // surrogate "?", a stream U+FFFD.
            expected += QStringEncoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless)
                            .encode(writer.contactToString(contact) + QStringLiteral("\r\n"));
        }

        QBuffer buffer;
        // Writing into an in-memory buffer lets the bytes be compared without a file.
        buffer.open(QIODevice::WriteOnly);
        const ExportOutcome outcome = VcfExport::write(buffer, m_table, writer);
        ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();
        EXPECT_EQ(outcome.rows, m_table.rowCount() - 1);
        // Comparing as std::string makes gtest print both streams when they differ.
        EXPECT_EQ(withoutRev(buffer.data()).toStdString(), withoutRev(expected).toStdString())
            << "PRODID " << prodId.toStdString();
    }
}

} // namespace
