#pragma once

#include <QList>
#include <QString>

class ContactNumbers;

// What the exports write of one contact cell: the "手机" and "固话" columns,
// the TEL values and the cell's text that is no number. Finding the numbers
// is the slow part of an export, so each cell is read once, while rows are
// collected, and kept in this form.
class ContactFields final
{
public:
    struct Tel
    {
        bool mobile = false; // CELL; otherwise a fixed line, WORK,VOICE
        QString value; // E.164, and ",extension" when there is one
    };

    ContactFields() = default;
    explicit ContactFields(const ContactNumbers &numbers);
    // Finds the numbers of the cell (ContactNumbers::parse).
    static ContactFields of(const QString &cell);

    const QString &mobileColumn() const { return m_mobileColumn; }
    const QString &fixedColumn() const { return m_fixedColumn; }
    // In the order of the cell.
    const QList<Tel> &tels() const { return m_tels; }
    const QString &rest() const { return m_rest; }

private:
    QString m_mobileColumn;
    QString m_fixedColumn;
    QList<Tel> m_tels;
    QString m_rest;
};
