#include "export/TableExport.h"
#include "export/vCard.h"

#include <QBuffer>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

static void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}
static void PrintTo(const QStringList &list, std::ostream *os)
{
    *os << '[' << list.join(QStringLiteral("|")).toStdString() << ']';
}

namespace {

const QString kTools = QStringLiteral(ORVANE_SOURCE_DIR "/tests/tools/");

// Runs one of the independent readers in tests/tools and returns its JSON.
QJsonDocument runReader(const QString &program, const QStringList &arguments)
{
    const QString exe = QStandardPaths::findExecutable(program);
    if (exe.isEmpty()) {
        ADD_FAILURE() << program.toStdString() << " is not installed (scripts/install-deps.sh --tests)";
        return QJsonDocument();
    }
    QProcess process;
    process.start(exe, arguments);
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << program.toStdString() << " did not finish";
        return QJsonDocument();
    }
    const QByteArray out = process.readAllStandardOutput();
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(out, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << out.toStdString();
    return doc;
}

QStringList texts(const QJsonArray &array)
{
    QStringList list;
    for (const QJsonValue &v : array)
        list.append(v.isObject() ? v.toObject().value(QStringLiteral("text")).toString() : v.toString());
    return list;
}

// A table with what web pages hand over: Chinese text, commas, quotes, line
// breaks, numbers with a leading zero, a formula-like name and a blank row.
class ExportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_table.header = QStringList { "编号", "标题名称", "联系方式", "地址", "区域", "关键字" };
        m_table.widths = { 40, 250, 250, 370, 90, 100 };
        m_table.rows = {
            { "1", "张记,\"老\"店\r\n二楼", "0755-8888 13800138000", "深圳市,南山区\n科技园", "广东 深圳",
                "餐饮 火锅" },
            { "", " ", "", "\t", "", "" },
            { "2", "=HYPERLINK(\"http://x\")", "+86 10 1234", "a;b\\c", "r", "k" },
            { "3", "O'Brien", "", "_x0041_", "", "" },
        };
    }
    QString path(const QString &name) const { return m_dir.filePath(name); }
    static QByteArray readAll(const QString &fileName)
    {
        QFile f(fileName);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir m_dir;
    ExportTable m_table;
};

// ---------------------------------------------------------------- CSV

TEST_F(ExportTest, CsvReadsBackWithPythonsCsvModule)
{
    const ExportOutcome outcome = TableExport::saveCsv(path(QStringLiteral("t.csv")), m_table);
    ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();
    EXPECT_EQ(outcome.rows, 3);

    const QJsonObject read
        = runReader(QStringLiteral("python3"), { kTools + "read_csv.py", path("t.csv") }).object();
    EXPECT_TRUE(read.value("bom").toBool());
    const QJsonArray rows = read.value("rows").toArray();
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(texts(rows[0].toArray()), m_table.header);
    EXPECT_EQ(texts(rows[1].toArray()), m_table.rows[0]); // the line breaks stay inside the quotes
    EXPECT_EQ(texts(rows[2].toArray()),
        (QStringList { "2", "'=HYPERLINK(\"http://x\")", "+86 10 1234", "a;b\\c", "r", "k" }));
    EXPECT_EQ(texts(rows[3].toArray()), m_table.rows[3]);
}

TEST_F(ExportTest, CsvRecordsEndWithCrLf)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    m_table.rows = { { "1", "a", "0123", "b", "c", "d" } };
    ASSERT_TRUE(TableExport::writeCsv(buffer, m_table).ok);
    EXPECT_EQ(buffer.data(),
        QByteArray("\xEF\xBB\xBF") + QStringLiteral("编号,标题名称,联系方式,地址,区域,关键字\r\n").toUtf8()
            + "1,a,0123,b,c,d\r\n");
}

struct CsvFieldCase
{
    const char *name;
    QString text;
    QString field;
};

class CsvFieldTest : public ::testing::TestWithParam<CsvFieldCase>
{
};

TEST_P(CsvFieldTest, QuotesAndNeutralises)
{
    EXPECT_EQ(TableExport::csvField(GetParam().text), GetParam().field);
}

INSTANTIATE_TEST_SUITE_P(Cases, CsvFieldTest,
    ::testing::Values(CsvFieldCase { "Plain", "张三", "张三" }, CsvFieldCase { "Empty", "", "" },
        CsvFieldCase { "Comma", "a,b", "\"a,b\"" }, CsvFieldCase { "Quote", "a\"b", "\"a\"\"b\"" },
        CsvFieldCase { "LineFeed", "a\nb", "\"a\nb\"" },
        CsvFieldCase { "CarriageReturn", "a\rb", "\"a\rb\"" }, CsvFieldCase { "LeadingZero", "0755", "0755" },
        CsvFieldCase { "Formula", "=1+2", "'=1+2" },
        CsvFieldCase { "FormulaWithComma", "=SUM(A1,B1)", "\"'=SUM(A1,B1)\"" },
        CsvFieldCase { "AtSign", "@cmd", "'@cmd" }, CsvFieldCase { "MinusWord", "-x", "'-x" },
        CsvFieldCase { "PhoneWithPlus", "+86 (10) 1234-5678", "+86 (10) 1234-5678" },
        CsvFieldCase { "PhoneWithMinus", "-1234", "-1234" }),
    [](const ::testing::TestParamInfo<CsvFieldCase> &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- Excel

TEST_F(ExportTest, XlsxReadsBackWithZipAndXml)
{
    const ExportOutcome outcome = TableExport::saveXlsx(path(QStringLiteral("t.xlsx")), m_table);
    ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();
    EXPECT_EQ(outcome.rows, 3);

    const QJsonObject read
        = runReader(QStringLiteral("python3"), { kTools + "read_xlsx.py", path("t.xlsx") }).object();
    const QJsonArray rows = read.value("rows").toArray();
    ASSERT_EQ(rows.size(), 4);
    const QVector<QStringList> expected { m_table.header, m_table.rows[0], m_table.rows[2], m_table.rows[3] };
    for (int r = 0; r < rows.size(); ++r) {
        QStringList got = texts(rows[r].toArray());
        while (got.size() < 6)
            got.append(QString()); // empty cells are not stored
        EXPECT_EQ(got, expected[r]) << "row " << r;
        for (const QJsonValue &cell : rows[r].toArray()) {
            if (cell.isNull())
                continue;
            const QString type = cell.toObject().value("type").toString();
            EXPECT_TRUE(type == "s" || type == "inlineStr") << "row " << r << " type " << type.toStdString();
            EXPECT_EQ(cell.toObject().value("bold").toBool(), r == 0) << "row " << r;
        }
    }
    const QJsonObject widths = read.value("widths").toObject();
    for (int c = 0; c < 6; ++c) {
        // Excel shows about seven pixels a character unit.
        const double width = widths.value(QString::number(c)).toDouble();
        EXPECT_NEAR(width * 7, m_table.widths[c], 2.0) << "column " << c;
    }
}

TEST_F(ExportTest, XlsxGoesToAnyDevice)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    const ExportOutcome outcome = TableExport::writeXlsx(buffer, m_table);
    ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();
    EXPECT_TRUE(buffer.data().startsWith("PK\x03\x04"));
}

TEST(ExportWidthTest, PixelsBecomeCharacterUnits)
{
    EXPECT_DOUBLE_EQ(TableExport::excelColumnWidth(250), 245 / 7.0);
    EXPECT_DOUBLE_EQ(TableExport::excelColumnWidth(40), 5.0);
    EXPECT_DOUBLE_EQ(TableExport::excelColumnWidth(12), 1.0);
    EXPECT_DOUBLE_EQ(TableExport::excelColumnWidth(6), 0.5);
    EXPECT_DOUBLE_EQ(TableExport::excelColumnWidth(-1), 0.0);
}

// ---------------------------------------------------------------- vcf

TEST_F(ExportTest, VcfReadsBackWithIcalJs)
{
    TvCard vCard1;
    vCard1.vContacts.Add()->FullName = QStringLiteral("left over from the last export");
    const ExportOutcome outcome = TableExport::saveVcf(path(QStringLiteral("t.vcf")), vCard1, m_table);
    ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();
    EXPECT_EQ(outcome.rows, 3);
    EXPECT_EQ(vCard1.vContacts.Count(), 3);

    const QByteArray bytes = readAll(path(QStringLiteral("t.vcf")));
    EXPECT_TRUE(bytes.startsWith("BEGIN:VCARD\nVERSION:3.0\n"));
    EXPECT_EQ(bytes.count("END:VCARD\r\n"), 3);

    const QJsonArray cards = runReader(QStringLiteral("node"),
        { kTools + "read_vcf.js", path("t.vcf"), QStringLiteral(ORVANE_TEST_NODE_MODULES) })
                                 .array();
    ASSERT_EQ(cards.size(), 3);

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

    // The line break inside the name becomes a space: a vCard line holds none.
    const QString name = QStringLiteral("张记,\"老\"店 二楼");
    EXPECT_EQ(text(cards[0], "fn"), name);
    EXPECT_EQ(text(cards[0], "org"), name);
    const QJsonArray tels = values(cards[0], "tel");
    ASSERT_EQ(tels.size(), 2);
    EXPECT_EQ(tels[0].toArray()[2].toString(), QStringLiteral("0755-8888"));
    EXPECT_EQ(tels[0].toArray()[1].toObject().value("type").toString(), QStringLiteral("VOICE"));
    EXPECT_EQ(tels[1].toArray()[2].toString(), QStringLiteral("13800138000"));
    EXPECT_EQ(tels[1].toArray()[1].toObject().value("type").toString(), QStringLiteral("CELL"));
    const QJsonArray adr = values(cards[0], "adr");
    ASSERT_EQ(adr.size(), 1);
    const QJsonArray adrParts = adr[0].toArray()[2].toArray();
    ASSERT_EQ(adrParts.size(), 7);
    EXPECT_EQ(adrParts[2].toString(), QStringLiteral("深圳市,南山区 科技园"));
    EXPECT_EQ(adr[0].toArray()[1].toObject().value("type").toString(), QStringLiteral("WORK"));
    EXPECT_EQ(text(cards[0], "note"), QStringLiteral("广东 深圳\n餐饮 火锅\n"));

    EXPECT_EQ(text(cards[1], "fn"), QStringLiteral("=HYPERLINK(\"http://x\")"));
    const QJsonArray adr2 = values(cards[1], "adr")[0].toArray()[2].toArray();
    EXPECT_EQ(adr2.size(), 7); // the semicolon stays inside the street
    EXPECT_EQ(adr2[2].toString(), QStringLiteral("a;b\\c"));
    const QJsonArray tels2 = values(cards[1], "tel");
    ASSERT_EQ(tels2.size(), 3);
    EXPECT_EQ(tels2[0].toArray()[2].toString(), QStringLiteral("+86"));

    EXPECT_EQ(text(cards[2], "fn"), QStringLiteral("O'Brien"));
    EXPECT_TRUE(values(cards[2], "tel").isEmpty());
    EXPECT_EQ(values(cards[2], "adr")[0].toArray()[2].toArray()[2].toString(), QStringLiteral("_x0041_"));
    EXPECT_TRUE(values(cards[2], "note").isEmpty());
}

TEST_F(ExportTest, VcfOfEmptyTableIsAnEmptyFile)
{
    m_table.rows = { { "", "", "", "", "", "" } };
    TvCard vCard1;
    const ExportOutcome outcome = TableExport::saveVcf(path(QStringLiteral("e.vcf")), vCard1, m_table);
    ASSERT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.rows, 0);
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("e.vcf"))));
    EXPECT_EQ(QFileInfo(path(QStringLiteral("e.vcf"))).size(), 0);

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(TableExport::writeCsv(buffer, m_table).ok);
    EXPECT_EQ(buffer.data().count("\r\n"), 1); // the header only
}

// ---------------------------------------------------------------- files

struct SaveCase
{
    const char *name;
    std::function<ExportOutcome(const QString &, const ExportTable &)> save;
};

class ExportSaveTest : public ExportTest, public ::testing::WithParamInterface<SaveCase>
{
};

TEST_P(ExportSaveTest, FailureLeavesNoFileAndSuccessReplacesTheOldOne)
{
    const QString missing = path(QStringLiteral("no/such/dir/out"));
    const ExportOutcome failed = GetParam().save(missing, m_table);
    EXPECT_FALSE(failed.ok);
    EXPECT_FALSE(failed.error.isEmpty());
    EXPECT_FALSE(QFile::exists(missing));

    const QString target = path(QStringLiteral("out"));
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(QByteArray(100000, 'x'));
    old.close();
    const ExportOutcome saved = GetParam().save(target, m_table);
    ASSERT_TRUE(saved.ok) << saved.error.toStdString();
    EXPECT_FALSE(readAll(target).contains("xxxxxxxx"));
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files),
        QStringList { QStringLiteral("out") }); // no temporary left
}

TvCard g_vCard;
INSTANTIATE_TEST_SUITE_P(Formats, ExportSaveTest,
    ::testing::Values(SaveCase { "Csv", &TableExport::saveCsv }, SaveCase { "Xlsx", &TableExport::saveXlsx },
        SaveCase { "Vcf",
            [](const QString &f, const ExportTable &t) { return TableExport::saveVcf(f, g_vCard, t); } }),
    [](const ::testing::TestParamInfo<SaveCase> &info) { return std::string(info.param.name); });

struct FileNameCase
{
    const char *name;
    QString keyword;
    QString region;
    QString fileName;
};

class ExportFileNameTest : public ::testing::TestWithParam<FileNameCase>
{
};

TEST_P(ExportFileNameTest, ProposesKeywordRegionAndDate)
{
    EXPECT_EQ(TableExport::proposedFileName(
                  GetParam().keyword, GetParam().region, QDate(2024, 3, 7), QStringLiteral("csv")),
        GetParam().fileName);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExportFileNameTest,
    ::testing::Values(FileNameCase { "Both", "餐饮", "广东 深圳", "餐饮_广东 深圳_20240307.csv" },
        FileNameCase { "NoKeyword", "", "深圳", "深圳_20240307.csv" },
        FileNameCase { "Neither", " ", "", "20240307.csv" },
        FileNameCase { "PathCharacters", "../a/b", "c:\\d*?", ".._a_b_c__d___20240307.csv" }),
    [](const ::testing::TestParamInfo<FileNameCase> &info) { return std::string(info.param.name); });

TEST(ExportBlankRowTest, OnlyAllBlankCellsMakeABlankRow)
{
    EXPECT_TRUE(TableExport::isBlankRow({ "", " ", "\t", "\r\n", "", "" }));
    EXPECT_TRUE(TableExport::isBlankRow({}));
    EXPECT_FALSE(TableExport::isBlankRow({ "", "", "", "", "", "k" }));
    EXPECT_FALSE(TableExport::isBlankRow({ QString(QChar(0x3000)), "", "", "", "", "" }));
}

} // namespace
