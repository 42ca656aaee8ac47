/*
 * Looks up town-split settings in one table, in both directions between the enum and its
 * command-line word or window caption, and turns the window's boxes into a run's settings. Keyword
 * and exclusion text are cut by two hand-written scanners. Blanks and commas separate exclusion
 * words, and bars separate keywords. In both, a leading double quote opens a word that runs to its
 * closing quote, with "" standing for one quote. joinKeywords writes keywords so that
 * splitKeywords reads them back.
 */
#include "engine/RunSettings.h"

#include "data/TextHelpers.h"

namespace {
// The three lookups and all() read only this table, so all() lists the splits in row order.
const struct
{
    TownSplit split;
    const char *name;
    const char *caption;
} TownSplitNames[] = {
    { TownSplit::Auto, "auto", "自动" },
    { TownSplit::Always, "always", "总是" },
    { TownSplit::Never, "never", "从不" },
};
} // namespace

QString TownSplits::commandName(TownSplit split)
{
    for (const auto &row : TownSplitNames) {
        if (row.split == split)
            return QLatin1String(row.name);
    }
    // A value missing from the table gives an empty name.
    return QString();
}

std::optional<TownSplit> TownSplits::fromCommandName(const QString &name)
{
    for (const auto &row : TownSplitNames) {
        // The match is exact and case-sensitive: "Auto" gives none.
        if (name == QLatin1String(row.name))
            return row.split;
    }
    return std::nullopt;
}

QString TownSplits::caption(TownSplit split)
{
    for (const auto &row : TownSplitNames) {
        if (row.split == split)
            return QString::fromUtf8(row.caption);
    }
    return QString();
}

QList<TownSplit> TownSplits::all()
{
    QList<TownSplit> splits;
    for (const auto &row : TownSplitNames)
        splits.append(row.split);
    return splits;
}

QStringList RunSettings::excludeWords() const
{
    QStringList words;
    const QString text = trimText(exclude);
    if (text.isEmpty())
        return words;
    // Each word is trimmed again, so a quoted " a " becomes "a".
    for (const QString &word : splitExcludeWords(text))
        words.append(trimText(word));
    return words;
}

std::optional<RunSettings> RunSettings::fromBoxes(const QList<Site> &sites, const QString &regionBox,
    const QString &keywordBox, const QString &excludeBox, bool mobileOnly, bool requireContact)
{
    if (trimText(regionBox).isEmpty() || trimText(keywordBox).isEmpty())
        return std::nullopt;
    QStringList keywords = splitKeywords(keywordBox);
    // Nothing but separators and quotes: there is no keyword to search for.
    if (keywords.isEmpty())
        return std::nullopt;
    // For a box of "  shop ", the split gives ["shop"], which equals the trimmed box, so the
    // keyword stays "  shop " with its blanks. For "shop|", the trimmed box differs from the
    // split, so the keyword is "shop".
    if (keywords.size() == 1 && trimText(keywordBox) == keywords.first())
        keywords = QStringList { keywordBox };
    RunSettings settings;
    settings.sites = sites;
    // The region box is kept whole as the run's only region.
    settings.regions = QStringList { regionBox };
    settings.keywords = keywords;
    settings.keywordText = keywordBox;
    settings.exclude = excludeBox;
    settings.mobileOnly = mobileOnly;
    settings.requireContact = requireContact;
    return settings;
}

QStringList RunSettings::splitExcludeWords(const QString &text)
{
    QStringList words;
    const int n = text.size();
    // Code points 1 to 32 count as blanks. Code point 0 ends the text, so anything after it is
    // never read.
    auto isBlank = [&](int i) { return i < n && text.at(i).unicode() >= 1 && text.at(i).unicode() <= 32; };
    auto atEnd = [&](int i) { return i >= n || text.at(i).unicode() == 0; };
    int i = 0;
    while (isBlank(i))
        ++i;
    while (!atEnd(i)) {
        QString word;
        // An unclosed quote runs to the end. Text right after the closing quote starts the next
        // word: "ab"cd gives "ab" and "cd".
        if (text.at(i) == QLatin1Char('"')) {
            ++i;
            while (!atEnd(i)) {
                if (text.at(i) == QLatin1Char('"')) {
                    if (i + 1 < n && text.at(i + 1) == QLatin1Char('"')) {
                        word += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                word += text.at(i++);
            }
        } else {
            // An unquoted word stops at a blank, a comma or the end, so a leading or doubled comma
            // yields an empty word here.
            const int start = i;
            while (!atEnd(i) && text.at(i).unicode() > 32 && text.at(i) != QLatin1Char(','))
                ++i;
            word = text.mid(start, i - start);
        }
        words.append(word);
        while (isBlank(i))
            ++i;
        // An empty word is added only for a comma right at the end: "a," gives ["a", ""], but "a,
        // " gives ["a"].
        if (!atEnd(i) && text.at(i) == QLatin1Char(',')) {
            if (atEnd(i + 1))
                words.append(QString());
            do {
                ++i;
            } while (isBlank(i));
        }
    }
    return words;
}

QStringList RunSettings::splitKeywords(const QString &text)
{
    QStringList keywords;
    const int n = int(text.size());
    int i = 0;
    // Each pass reads one piece and steps past its bar. The <= lets the empty piece after a
    // trailing bar be read and then dropped.
    while (i <= n) {
        QString keyword;
        while (i < n && text.at(i).unicode() <= 32)
            ++i;
        if (i < n && text.at(i) == QLatin1Char('"')) {
            // As in the exclusion box: a keyword that begins with a quote runs
            // to the closing one, bars included.
            for (++i; i < n; ++i) {
                if (text.at(i) != QLatin1Char('"')) {
                    keyword += text.at(i);
                } else if (i + 1 < n && text.at(i + 1) == QLatin1Char('"')) {
                    keyword += QLatin1Char('"');
                    ++i;
                } else {
                    ++i;
                    break;
                }
            }
        }
        // Anything else up to the next bar is taken as it is, quotes too.
        while (i < n && text.at(i) != QLatin1Char('|'))
            keyword += text.at(i++);
        ++i;
        // Blanks at the edges are lost even inside quotes: " a " gives "a".
        keyword = trimText(keyword);
        if (!keyword.isEmpty())
            keywords.append(keyword);
    }
    return keywords;
}

QString RunSettings::joinKeywords(const QStringList &keywords)
{
    QStringList written;
    for (QString keyword : keywords) {
        // Only keywords that hold a bar or start with a quote are quoted, since splitKeywords
        // treats any other quote as plain. For example, "x becomes """x", which reads back as "x.
        if (keyword.contains(QLatin1Char('|')) || keyword.startsWith(QLatin1Char('"'))) {
            keyword.replace(QLatin1String("\""), QLatin1String("\"\""));
            keyword = QLatin1Char('"') + keyword + QLatin1Char('"');
        }
        written.append(keyword);
    }
    return written.join(QLatin1Char('|'));
}
