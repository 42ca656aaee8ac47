#pragma once

#include <QString>
#include <QStringList>

// Perl-compatible patterns in UTF mode without Unicode properties: \d is an
// ASCII digit, \s ASCII white space, \S anything else. Each call compiles its
// pattern afresh, as every user needs only a handful of matches.
struct PcreMatch
{
    bool matched = false;
    QStringList groups; // group 0 is the whole match; unset groups are empty

    QString group(int n) const { return n < groups.size() ? groups.at(n) : QString(); }
};

namespace Pcre {
// First match anywhere in the text. An invalid pattern never matches.
PcreMatch firstMatch(const QString &pattern, const QString &text);
// Every match, left to right, without overlap: the matched texts.
QStringList allMatches(const QString &pattern, const QString &text);
// Whether the pattern compiles; why not, with the place, in *error.
bool compiles(const QString &pattern, QString *error);
} // namespace Pcre
