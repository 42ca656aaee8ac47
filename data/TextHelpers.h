#pragma once

#include <QString>
#include <QStringList>
#include <stdexcept>

// The small text operations the tables, the drivers and the command line
// share: trimming as the maps' texts need it, splitting on the bridge's
// delimiters, the test for Chinese characters and the "\u" escapes of page
// answers.

// Raised by unescapeUnicode for a "\u" that is not followed by hex digits.
class ConversionError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Removes leading and trailing characters of code 32 or less. Other white
// space, such as the full-width space U+3000, stays.
QString trimText(const QString &text);

// Pieces between the delimiters plus the remainder; empty pieces are kept, so
// n delimiters always give n + 1 items. An empty delimiter occurs nowhere.
QStringList splitByDelimiter(const QString &text, const QString &delimiter);

// Trims, then removes one trailing delimiter character.
QString trimTrailingDelimiter(const QString &text, QChar delimiter);

// True at the first code unit in U+4E00..U+9FA5; a NUL ends the scan.
bool containsCjk(const QString &text);

// Decodes every "\u" followed by up to four hex digits into one UTF-16 unit.
// Throws ConversionError when the characters are not a hex number.
QString unescapeUnicode(const QString &text);
