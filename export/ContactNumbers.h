#pragma once

#include <QList>
#include <QString>

// The telephone numbers in one contact cell of the result table, found with
// libphonenumber for China, and the cell's text that is no number.
//
// The table has already turned the sites' separators into blanks, so one
// blank may part two numbers or the groups of one ("010 6525 3310"). The
// matcher reads the cell first; what it leaves is tried again blank-group by
// blank-group, which finds numbers written with blanks next to each other
// ("021-6123 4567 021-6123 4568") and the Chinese extension form
// "010-65253310-8001" that the matcher passes over. A short service number
// ("95555") standing on its own is a number too, a fixed line.
class ContactNumbers final
{
public:
    struct Number
    {
        QString e164; // "+8613812345678"; a short service number as dialled, "95555"
        QString extension; // digits, empty when there is none
        bool mobile = false;
        // How the export's own columns write it: a Chinese mobile as its 11
        // digits, a fixed line as area code, "-", number and "-" extension
        // ("010-65253310-8001"), a number abroad in E.164.
        QString local;
    };

    // A cell made only of numbers in the forms sites use most ("13812345678",
    // "138 1234 5678", "028-85550001-8001", "(028) 8555 0001", "+86 28 8555
    // 0001", "400-800-1234") skips the matcher: libphonenumber's metadata
    // checks each number directly, several times faster, with the same
    // outcome. Every other cell takes the matcher. MatcherOnly always does,
    // to check the short way against it.
    enum class Route { Fastest, MatcherOnly };

    static ContactNumbers parse(const QString &cell, Route route = Route::Fastest);

    // In the order of the cell, each number once.
    const QList<Number> &numbers() const { return m_numbers; }
    // The cell without its numbers, blanks collapsed; empty when what is left
    // holds no letter or digit.
    const QString &rest() const { return m_rest; }
    // The "手机" and "固话" columns: the local forms separated by a blank.
    QString mobileColumn() const;
    QString fixedColumn() const;
    // A TEL value: E.164, and the extension after a comma, which phones dial
    // as a pause followed by the extension.
    static QString telValue(const Number &number);
    // Whether the cell was read the short way, past the matcher.
    bool tookShortWay() const { return m_shortWay; }

private:
    QList<Number> m_numbers;
    QString m_rest;
    bool m_shortWay = false;
};
