#pragma once

#include "data/TableSnapshot.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVector>
#include <gtest/gtest.h>
#include <initializer_list>

// What the tests of the exports share: the tools that read the files back,
// and tables with what web pages hand over.

inline const QString kTools = QStringLiteral(ORVANE_SOURCE_DIR "/tests/tools/");
inline const QChar kFffd(0xFFFD);

inline QStringList texts(const QJsonArray &array)
{
    QStringList list;
    for (const QJsonValue &v : array)
        list.append(v.isObject() ? v.toObject().value(QStringLiteral("text")).toString() : v.toString());
    return list;
}

inline QString chars(std::initializer_list<ushort> units)
{
    QString s;
    for (const ushort u : units)
        s += QChar(u);
    return s;
}

inline QStringList exportedHeader()
{
    return { "编号", "标题名称", "联系方式", "地址", "区域", "关键字", "手机", "固话", "来源" };
}

// A table with what web pages hand over: Chinese text, commas, quotes, line
// breaks, numbers written in every way, a formula-like name, characters no
// XML may hold, and a blank row. A seventh cell is the row's "来源".
class ExportFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_table = tableOf({
            { "1", "张记,\"老\"店\r\n二楼", "010-65253310-8001 13812345678", "深圳市,南山区\n科技园",
                "广东 深圳", "餐饮 火锅", "搜狗地图、高德地图" },
            { "", " ", "", "\t", "", "" },
            { "2", "=HYPERLINK(\"http://x\")", "+86 10 1234 5678", "a;b\\c", "r", "k", "百度地图" },
            { "3", "O'Brien", "", "_x0041_", "", "" },
            { "4", hostileName(), "010 6525 3310 0755-8888", QStringLiteral("地址") + QChar(0x1F), "", "",
                "360地图" },
        });
    }

    static TableSnapshot tableOf(const QVector<QStringList> &rows)
    {
        TableSnapshot table;
        table.header = QStringList { "编号", "标题名称", "联系方式", "地址", "区域", "关键字" };
        table.widths = { 40, 250, 250, 370, 90, 100 };
        table.sourceHeader = QStringLiteral("来源");
        for (const QStringList &row : rows) {
            table.appendRow(row);
            table.sources.append(row.value(TableSnapshot::ColumnCount));
        }
        return table;
    }

    // Noncharacters, lone surrogate halves, control characters and every
    // kind of line break.
    static QString hostileName()
    {
        return QStringLiteral("坏")
            + chars({ 0xFFFE, 0xFFFF, 0xD800, 'x', 0xDC00, 0x01, 0x08, 0x0B, 0x0C, 0x85, 0x2028, 0x2029 })
            + QStringLiteral("尾");
    }

    QString path(const QString &name) const { return m_dir.filePath(name); }
    static QByteArray readAll(const QString &fileName)
    {
        QFile f(fileName);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir m_dir;
    TableSnapshot m_table;
};

// The export's own rows beside the fixture's: names that trim to nothing,
// escapes, a region and keyword that repeat, change and come back, and a
// contact cell with text that is no number.
class ExportAheadFixture : public ExportFixture
{
protected:
    void SetUp() override
    {
        ExportFixture::SetUp();
        const QString shenzhen = QStringLiteral("广东 深圳");
        const QStringList more[] = {
            { "5", "", "13812345678", "", "r", "k" },
            { "6", " \r\n ", "0755-8888 13800138000 夜间", "路;1,号\\", shenzhen, "餐饮 火锅" },
            { "7", "店;名,\\", "+86 28 8555 0001", "addr", QString(shenzhen),
                QStringLiteral("餐饮 ") + "火锅" },
            { "8", "x", "", "", shenzhen, "餐饮 火锅" },
            { "9", "y", "(028)85550001-123 400-800-1234", "z", "四川 成都", "" },
            { "10", "w", "138 1234 5678", "v", shenzhen, "餐饮 火锅" },
        };
        for (const QStringList &row : more)
            m_table.appendRow(row);
        // Maps that repeat, change and come back; the last row is past the
        // "来源" cells kept and has none.
        m_table.sources.append({ "高德地图", "高德地图", "", "高德地图、百度地图", "高德地图" });
    }
};
