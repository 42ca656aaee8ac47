#include "data/TownTable.h"

#include <QFile>
#include <algorithm>
#include <vector>

// Resources compiled into a static library are only linked in when named.
static void initDataResources()
{
    Q_INIT_RESOURCE(data);
}

struct TownTable::Index
{
    // An area's towns: the span of its line after the code and its tab.
    struct Area
    {
        quint32 code = 0;
        quint32 from = 0;
        quint32 size = 0;
    };

    QString text;
    std::vector<Area> areas; // by code; of equal codes the first line's first
    int towns = 0;
};

namespace {
// Six ASCII digits as a number, or -1.
qint64 codeNumber(QStringView code)
{
    if (code.size() != 6)
        return -1;
    qint64 number = 0;
    for (const QChar c : code) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return -1;
        number = number * 10 + (c.unicode() - '0');
    }
    return number;
}

// The names of an area's line; empty ones, of doubled tabs, are none.
QList<QStringView> townsIn(QStringView names)
{
    return names.split(QLatin1Char('\t'), Qt::SkipEmptyParts);
}
} // namespace

const TownTable &TownTable::shipped()
{
    static const TownTable table(shippedPath());
    return table;
}

QString TownTable::shippedPath()
{
    return QStringLiteral(":/towns/towns.txt");
}

TownTable::TownTable(const QString &path)
    : m_path(path)
{ }

TownTable::~TownTable() = default;

const TownTable::Index &TownTable::index() const
{
    std::call_once(m_once, [this] {
        auto index = std::make_unique<Index>();
        initDataResources();
        QFile file(m_path);
        if (file.open(QIODevice::ReadOnly))
            index->text = QString::fromUtf8(file.readAll());
        // Decoding reserves room for as many characters as there were bytes.
        index->text.squeeze();
        const QString &text = index->text;
        const qsizetype size = text.size();
        qsizetype from = 0;
        while (from < size) {
            qsizetype next = text.indexOf(QLatin1Char('\n'), from);
            if (next < 0)
                next = size;
            // A file saved with CR LF line ends reads the same.
            const qsizetype end = next > from && text.at(next - 1) == QLatin1Char('\r') ? next - 1 : next;
            // A line without towns, or one that is no area's (the header), adds nothing.
            const qint64 code = codeNumber(QStringView(text).mid(from, 6));
            const qsizetype names = from + 7;
            if (code >= 0 && names < end && text.at(from + 6) == QLatin1Char('\t')) {
                index->areas.push_back({ quint32(code), quint32(names), quint32(end - names) });
                index->towns += int(townsIn(QStringView(text).mid(names, end - names)).size());
            }
            from = next + 1;
        }
        std::stable_sort(index->areas.begin(), index->areas.end(),
            [](const Index::Area &a, const Index::Area &b) { return a.code < b.code; });
        m_index = std::move(index);
    });
    return *m_index;
}

QStringList TownTable::townsOf(const QString &areaCode) const
{
    const qint64 code = codeNumber(areaCode);
    if (code < 0)
        return {};
    const Index &table = index();
    const auto it = std::lower_bound(table.areas.begin(), table.areas.end(), quint32(code),
        [](const Index::Area &area, quint32 wanted) { return area.code < wanted; });
    if (it == table.areas.end() || it->code != quint32(code))
        return {};
    QStringList towns;
    for (const QStringView name : townsIn(QStringView(table.text).mid(it->from, it->size)))
        towns.append(name.toString());
    return towns;
}

int TownTable::areaCount() const
{
    return int(index().areas.size());
}

int TownTable::townCount() const
{
    return index().towns;
}

qsizetype TownTable::memoryBytes() const
{
    const Index &table = index();
    return qsizetype(sizeof(Index)) + table.text.capacity() * qsizetype(sizeof(QChar))
        + qsizetype(table.areas.capacity() * sizeof(Index::Area));
}
