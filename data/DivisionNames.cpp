/*
 * Reads region-table lines of a six-character code, a blank and a name into names grouped by
 * level, and measures how much of an address is made of a province, a city and a district name in
 * that order. Names are bucketed by first character and sorted longest first, so the first match
 * is the longest. A name written without its ending, such as 河北 for 河北省, counts only when a
 * lower-level name follows it at once.
 */
#include "data/DivisionNames.h"

#include "data/RegionTable.h"

#include <algorithm>

namespace {
// The endings a province's or city's name is also written without.
const char16_t *const provinceEndings[]
    = { u"维吾尔自治区", u"壮族自治区", u"回族自治区", u"特别行政区", u"自治区", u"省", u"市" };
const char16_t *const cityEndings[] = { u"地区", u"市", u"盟" };

// The first ending that matches wins, so longer endings must come before the ones they end in.
// "北京市" gives "北京"; no match gives an empty string, which addName drops.
QString shortFormOf(const QString &name, const char16_t *const *endings, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const QString ending = QString::fromUtf16(endings[i]);
        // Two characters at least are left, or the short form names nothing.
        if (name.endsWith(ending) && name.size() - ending.size() >= 2)
            return name.left(name.size() - ending.size());
    }
    return QString();
}
} // namespace

DivisionNames::DivisionNames(const QStringList &lines)
{
    for (const QString &line : lines) {
        const QString trimmed = line.trimmed();
        const int blank = int(trimmed.indexOf(QLatin1Char(' ')));
        // Only lines whose first blank is at index 6 are read, so the code is six characters long.
        if (blank != 6)
            continue;
        const QString code = trimmed.left(6);
        const QString name = trimmed.mid(7).trimmed();
        // "市辖区" and "县" are headings of the table, not names anyone writes.
        if (name.size() < 2 || name == QStringLiteral("市辖区"))
            continue;
        // A code ending 0000 is a province and one ending 00 a city; anything else is a district,
        // which gets no short form.
        if (code.endsWith(QLatin1String("0000"))) {
            addName(name, Level::Province, false);
            addName(shortFormOf(name, provinceEndings, std::size(provinceEndings)), Level::Province, true);
        } else if (code.endsWith(QLatin1String("00"))) {
            addName(name, Level::City, false);
            addName(shortFormOf(name, cityEndings, std::size(cityEndings)), Level::City, true);
        } else {
            addName(name, Level::District, false);
        }
    }
    // The stable sort keeps table order among names of equal length.
    for (QList<Name> &names : m_names) {
        std::stable_sort(names.begin(), names.end(),
            [](const Name &a, const Name &b) { return a.text.size() > b.text.size(); });
    }
}

const DivisionNames &DivisionNames::shipped()
{
    static const DivisionNames names(RegionTable::shippedLines());
    return names;
}

void DivisionNames::addName(const QString &text, Level level, bool shortForm)
{
    if (text.isEmpty())
        return;
    QList<Name> &names = m_names[text.at(0)];
    // Only an exact repeat of text, level and form is dropped; the same text at another level is
    // kept.
    const bool known = std::any_of(names.cbegin(), names.cend(),
        [&](const Name &n) { return n.text == text && n.level == level && n.shortForm == shortForm; });
    if (!known)
        names.append(Name { text, level, shortForm });
}

// Returns the length of a name of the given level starting at at, or 0 when none starts there or
// at is past the end.
int DivisionNames::nameAt(QStringView address, int at, Level level, QString *district) const
{
    if (at >= address.size())
        return 0;
    const auto it = m_names.constFind(address.at(at));
    if (it == m_names.constEnd())
        return 0;
    const QStringView rest = address.mid(at);
    for (const Name &name : it.value()) {
        if (name.level != level || !rest.startsWith(name.text))
            continue;
        const int end = at + int(name.text.size());
        if (name.shortForm) {
            bool followed = false;
            for (Level lower = Level(int(level) + 1); !followed && int(lower) <= int(Level::District);
                 lower = Level(int(lower) + 1)) {
                QString ignored;
                followed = nameAt(address, end, lower, &ignored) > 0;
            }
            if (!followed)
                continue;
        }
        // district is only set for a district-level match.
        if (level == Level::District && district)
            *district = name.text;
        return int(name.text.size());
    }
    return 0;
}

DivisionNames::Prefix DivisionNames::prefixOf(QStringView address) const
{
    Prefix prefix;
    // Each level is tried where the previous one ended; a missing level adds 0, so the next is
    // tried at the same place. If the table holds them, "河北省廊坊市安次区" gives 3 + 3 + 3 = 9, with
    // district "安次区".
    for (const Level level : { Level::Province, Level::City, Level::District })
        prefix.length += nameAt(address, prefix.length, level, &prefix.district);
    return prefix;
}
