#pragma once

#include "engine/Site.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

// An element of a site's page as its rules find it: a CSS selector (relative
// to a list item for the item's fields, to the document otherwise; none:
// the item itself), and what is taken from it.
struct PagePick
{
    enum class Take { Text, FirstChildText, Attribute };

    QString css;
    Take take = Take::Text;
    QString attribute; // with Take::Attribute
    QString text; // only elements whose whole trimmed text is this
    QString contains; // only elements whose text holds this
    // Whether the rules name this element at all.
    bool set = false;

    static PagePick fromJson(const QJsonValue &value);
    // As the page script reads it: every part spelt out.
    QJsonObject toJson() const;
};

// Where each part of a result page is: what the one page script is handed
// with every command.
struct PageSelectors
{
    PagePick searchBox;
    PagePick submit; // none: the search box's form is submitted
    PagePick list; // the list the items are in; none: the whole document
    PagePick item;
    PagePick title;
    PagePick phone;
    PagePick address;
    PagePick id; // a place id the site's own records go by
    PagePick more; // a button that unfolds the rest of a page
    PagePick nextPage;
    PagePick counter; // the page counter ("3/5页"), read with the counter pattern
    PagePick total; // a text stating how many places the search found
    PagePick noResults;
    QList<PagePick> verification; // any of these: the site asks for a person

    QJsonObject toJson() const;
};

// The paths of the site's pages, on its configured origin.
struct SiteAddresses
{
    QString start;
    // Gaode's result list, verification page, place pages, place records
    // and the wait page of its other host.
    QString search;
    QString verify;
    QString place;
    QString placePage;
    QString detail;
    QString wait;
    // Baidu's own search requests.
    QString requests;
};

// Patterns matched in what the site sends (PCRE). Empty: not used.
struct SitePatterns
{
    QString counter; // two groups: the page shown and the last page
    QString total; // one group: how many places the search found
    // In Gaode's place records.
    QString telephone;
    QString districtCode;
    QString cityCode;
};

struct SiteTimings
{
    int tickMs = 3000;
    // Ticks without anything moving after which a search is given up.
    int stallTicks = 7;
    // Ticks after the start page's main frame loaded that its sub-frames get.
    int frameGraceTicks = 2;
    // Load ends of the start page after which the search is typed.
    int loadEndsBeforeSearch = 1;
    // How long a page turn may take to bring a list other than the one
    // turned away from; a list that stays is the last page.
    int turnPatienceMs = 2500;
    // The most pages a search turns to; 0: as many as the site shows.
    int pageCap = 0;
};

// Site features that selectors cannot say, implemented in the drivers and
// switched on here.
struct CodeEntryFeature
{
    // The site's own code form, hidden while the user types the code into the window.
    PagePick input;
    PagePick button;
};
struct PlaceDetailsFeature
{
    // What a place record says when the site throttles.
    QString tooFast;
};
struct CapturedRequestsFeature
{
    // Marks of the site's own search requests among its resources.
    QString listRequest;
    QString searchRequest;
    QString notAResultRequest;
    // An answer that begins so is a status, not a list.
    QString statusAnswer;
    // Where an answer holds its places and their fields.
    QString answerList;
    QString answerTitle;
    QString answerPhone;
    QString answerAddress;
};

// Everything of one map site that faces its pages, read from its rules file
// into these typed parts when the file is loaded: a site that changed its
// pages is mended with a file, and a misspelt or missing part is refused
// there and then, named by its JSON pointer.
//
// A rules file is JSON, checked against the shipped schema; `site`, `format`
// (the schema's version) and `version` (an increasing whole number) stand at
// its top. The built-in files are resources of the program.
class SiteRules
{
public:
    // The schema's version this program reads.
    static constexpr int knownFormat = 2;
    static constexpr qint64 maxFileBytes = 1024 * 1024;

    // Why a file was refused: where in it (a JSON pointer, "" for the whole
    // document) and what is wrong there.
    struct Refusal
    {
        QString file;
        QString pointer;
        QString reason;
        // What is used instead, when not the built-in rules.
        QString instead = {};
    };

    // The file's name for a site ("sogou.json", "360.json"), and the name
    // the file's `site` gives it ("sogou", "360").
    static QString fileName(Site site);
    static QString siteKey(Site site);
    static Site siteOfKey(const QString &key);

    // The shipped rules of a site, as bytes and read.
    static QByteArray builtInBytes(Site site);
    static const SiteRules &builtIn(Site site);
    static QByteArray schemaBytes();

    // Reads and checks rules for `site`: JSON, at most maxFileBytes, the
    // format this program reads, the schema, the site, patterns that
    // compile. None, with the refusal, for anything short of that: nothing
    // is half taken.
    static std::optional<SiteRules> parse(
        const QByteArray &bytes, Site site, const QString &file, Refusal *refusal);
    // The same for a file on disk (larger files are not read whole).
    static std::optional<SiteRules> load(const QString &path, Site site, Refusal *refusal);

    Site site() const { return m_site; }
    int version() const { return m_version; }
    // Where the rules came from: a path, or ":" for the built-in ones.
    const QString &source() const { return m_source; }
    bool isBuiltIn() const;
    const QByteArray &bytes() const { return m_bytes; }

    const SiteAddresses &addresses() const { return m_addresses; }
    const PageSelectors &page() const { return m_page; }
    const SitePatterns &patterns() const { return m_patterns; }
    const SiteTimings &timings() const { return m_timings; }
    const std::optional<CodeEntryFeature> &codeEntry() const { return m_codeEntry; }
    const std::optional<PlaceDetailsFeature> &placeDetails() const { return m_placeDetails; }
    const std::optional<CapturedRequestsFeature> &capturedRequests() const { return m_capturedRequests; }

private:
    void read(const QJsonObject &object);

    Site m_site = Site::None;
    int m_version = 0;
    QString m_source;
    QByteArray m_bytes;
    SiteAddresses m_addresses;
    PageSelectors m_page;
    SitePatterns m_patterns;
    SiteTimings m_timings;
    std::optional<CodeEntryFeature> m_codeEntry;
    std::optional<PlaceDetailsFeature> m_placeDetails;
    std::optional<CapturedRequestsFeature> m_capturedRequests;
};
