#pragma once

#include "engine/Site.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// When a county-level area's search goes on in each of its towns and
// subdistricts (乡镇/街道).
enum class TownSplit {
    Auto, // 自动: only where the site cut the area's search short
    Always, // 总是: every area
    Never, // 从不
};

namespace TownSplits {
// "auto", "always", "never" as the command line writes them, and back; none
// for another word.
QString commandName(TownSplit split);
std::optional<TownSplit> fromCommandName(const QString &name);
// 自动, 总是, 从不 as the window writes them, in that order.
QString caption(TownSplit split);
QList<TownSplit> all();
} // namespace TownSplits

// What one run collects and how, fixed when it starts: editing the window's
// boxes during a run changes nothing in it.
struct RunSettings
{
    // The maps in run order: the whole sweep runs on each in turn.
    QList<Site> sites;
    // The regions as typed, each a province and a city, in sweep order.
    QStringList regions;
    // The keywords in sweep order, each as it is searched and written into
    // the rows' keyword column.
    QStringList keywords;
    // The keyword box as written, kept with the run so that the window can
    // show it again (several keywords joined by "|").
    QString keywordText;
    // The exclusion box as written; excludeWords() reads it.
    QString exclude;
    bool mobileOnly = false;
    bool requireContact = false;
    // How many maps are collected from at once, each in a lane of its own;
    // the others wait their turn in map order.
    int parallel = 5;
    TownSplit towns = TownSplit::Auto;
    // Leave out the shops collected in any earlier run (on any map).
    bool onlyNew = false;

    // The words a listing's name must not contain: the exclusion text split
    // by splitExcludeWords, each word trimmed.
    QStringList excludeWords() const;
    // The map the run starts on; None when no map is chosen.
    Site firstSite() const { return sites.isEmpty() ? Site::None : sites.first(); }

    // What the window's start button starts: its site, its region box as
    // typed and the keywords of its keyword box. None when the region or the
    // keyword box holds nothing to search (the button then does nothing).
    // One keyword typed as it is searched (no bars, no quotes) is searched
    // as the box holds it, blanks around it included, as it always was.
    static std::optional<RunSettings> fromBoxes(const QList<Site> &sites, const QString &regionBox,
        const QString &keywordBox, const QString &excludeBox, bool mobileOnly, bool requireContact);
    static std::optional<RunSettings> fromBoxes(Site site, const QString &regionBox,
        const QString &keywordBox, const QString &excludeBox, bool mobileOnly, bool requireContact)
    {
        return fromBoxes(QList<Site> { site }, regionBox, keywordBox, excludeBox, mobileOnly, requireContact);
    }

    // The exclusion box's words: blanks and commas separate, "double quotes"
    // keep blanks and commas inside a word ("" stands for one quote), and
    // leading, doubled and trailing commas give empty words.
    static QStringList splitExcludeWords(const QString &text);
    // The keyword box's keywords: "|" separates them. As in the exclusion
    // box, a keyword that begins with a double quote runs to the closing one
    // and may hold bars; those two quotes are dropped and "" inside stands
    // for one (an unclosed quote runs to the end). A quote anywhere else is
    // an ordinary character. Each keyword is trimmed; empty ones are dropped.
    static QStringList splitKeywords(const QString &text);
    // The keywords as the keyword box writes them, so that splitKeywords
    // gives them back.
    static QString joinKeywords(const QStringList &keywords);
};
