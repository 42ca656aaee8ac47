#pragma once

#include "engine/Site.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>

// Everything of one map site that faces its pages: the paths of its pages,
// the text of every script put into them, the markers and patterns matched in
// what the site sends, its timings and the probe that tells what a page
// shows. The drivers keep their step logic; every page-facing text and number
// comes from here, so a site that changed its pages is mended with a file.
//
// A rules file is JSON, checked against the shipped schema; `site`, `format`
// (the schema's version) and `version` (an increasing whole number) stand at
// its top. The built-in files are resources of the program.
class SiteRules
{
public:
    // The schema's version this program reads.
    static constexpr int knownFormat = 1;
    static constexpr qint64 maxFileBytes = 1024 * 1024;

    // Why a file was refused: where in it (a JSON pointer, "" for the whole
    // document) and what is wrong there.
    struct Refusal
    {
        QString file;
        QString pointer;
        QString reason;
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
    // schema, the site, a known format, patterns that compile. None, with
    // the refusal, for anything short of that: nothing is half taken.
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

    // The parts of the file. Each name the schema requires for the site is
    // there; another name gives an empty text or 0.
    QString address(const QString &name) const;
    QString script(const QString &name) const;
    QString marker(const QString &name) const;
    QString pattern(const QString &name) const;
    int timing(const QString &name) const;
    QString probe() const;

private:
    Site m_site = Site::None;
    int m_version = 0;
    QString m_source;
    QByteArray m_bytes;
    QJsonObject m_json;
};
