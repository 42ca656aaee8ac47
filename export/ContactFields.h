#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

class ContactNumbers;

// What the exports write of one contact cell: the "手机" and "固话" columns
// and the TEL values, as UTF-8 ready to copy, and the cell's text that is no
// number. Finding the numbers is the slow part of an export, so each cell is
// read once, while rows are collected, and kept in this form: one block of
// bytes, a few dozen per cell.
class ContactFields final
{
public:
    struct Tel
    {
        bool mobile; // CELL; otherwise a fixed line, WORK,VOICE
        QByteArrayView value; // E.164, and ",extension" when there is one
    };

    ContactFields() = default;
    explicit ContactFields(const ContactNumbers &numbers);
    // Finds the numbers of the cell (ContactNumbers::parse).
    static ContactFields of(const QString &cell);

    // Each ends in a NUL just past its view, so it can go to C as it is.
    QByteArrayView mobileColumn() const { return QByteArrayView(columnAt(0), m_mobileLength); }
    QByteArrayView fixedColumn() const { return QByteArrayView(columnAt(m_mobileLength + 1), m_fixedLength); }
    // In the order of the cell.
    template <typename Visit> void forEachTel(Visit visit) const
    {
        if (m_bytes.isEmpty())
            return;
        const char *at = m_bytes.constData() + telsBegin();
        const char *const end = m_bytes.constData() + m_bytes.size();
        while (at < end) {
            const qsizetype length = static_cast<unsigned char>(at[1]);
            visit(Tel { at[0] == kMobile, QByteArrayView(at + 2, length) });
            at += 2 + length;
        }
    }
    const QString &rest() const { return m_rest; }

private:
    static constexpr char kMobile = 'M';
    static constexpr char kFixed = 'F';

    qsizetype telsBegin() const { return m_mobileLength + m_fixedLength + 2; }
    const char *columnAt(qsizetype at) const { return m_bytes.isEmpty() ? "" : m_bytes.constData() + at; }

    // mobile column NUL fixed column NUL, then each TEL as its kind ('M' or
    // 'F'), the length of its value in one byte (E.164 and an extension: a
    // few dozen at most) and the value.
    QByteArray m_bytes;
    QString m_rest;
    int m_mobileLength = 0;
    int m_fixedLength = 0;
};
