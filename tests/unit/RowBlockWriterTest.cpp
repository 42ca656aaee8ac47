#include "export/RowBlockWriter.h"

#include "export/CsvExport.h"
#include "export/VCardWriter.h"
#include "export/VcfExport.h"
#include "support/ExportFixture.h"
#include "support/QtPrinters.h"

#include <QBuffer>
#include <QSet>
#include <gtest/gtest.h>

namespace {

// The text formats' rows, made into text a block at a time.
class RowBlockWriterTest : public ExportFixture
{
};

// A table of several thousand rows is made into text a block at a time on
// more than one thread: the rows still come out whole, in their order, each
// with its own numbers, and blank rows (here at a block's end and start) are
// left out.
TEST_F(RowBlockWriterTest, BigTableComesOutInItsOrderWithEachRowsOwnNumbers)
{
    const QSet<int> blank { 999, 1000, 2999 };
    QVector<QStringList> rows;
    QStringList expected;
    for (int i = 0; i < 3500; ++i) {
        if (blank.contains(i)) {
            rows.append({ "", " ", "", "", "", "" });
            continue;
        }
        const QString mobile = QStringLiteral("138%1").arg(i, 8, 10, QLatin1Char('0'));
        rows.append({ QString::number(i), QStringLiteral("店%1").arg(i), mobile, "", "", "" });
        expected.append(QString::number(i) + QLatin1Char(' ') + mobile);
    }
    m_table = tableOf(rows);

    QBuffer csv;
    csv.open(QIODevice::WriteOnly);
    ExportOutcome outcome = CsvExport::write(csv, m_table);
    ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();
    EXPECT_EQ(outcome.rows, expected.size());
    QStringList csvRows;
    const QList<QByteArray> records = csv.data().split('\n');
    for (qsizetype r = 1; r < records.size(); ++r) { // after the header
        const QList<QByteArray> fields = records[r].trimmed().split(',');
        if (fields.size() > 6)
            csvRows.append(QString::fromUtf8(fields[0] + ' ' + fields[6])); // 编号, 手机
    }
    EXPECT_EQ(csvRows, expected);

    QBuffer vcf;
    vcf.open(QIODevice::WriteOnly);
    outcome = VcfExport::write(vcf, m_table, VCardWriter());
    ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();
    EXPECT_EQ(outcome.rows, expected.size());
    QStringList cards;
    QString name;
    for (const QByteArray &line : vcf.data().split('\n')) {
        const QString text = QString::fromUtf8(line.trimmed());
        if (text.startsWith(QStringLiteral("FN:")))
            name = text.mid(4); // "店" and the row's number
        else if (text.startsWith(QStringLiteral("TEL")))
            cards.append(name + QLatin1Char(' ') + text.section(QLatin1Char(':'), -1).right(11));
    }
    EXPECT_EQ(cards, expected);
}

} // namespace
