#pragma once

#include <QList>
#include <QString>

// Reads the telephone numbers in a contact cell of the result table, so that
// listings of different maps are compared by their numbers, not by how each
// map writes them ("028-85551234", "+86 28 8555 1234"). The table lies below
// the layer that reads numbers for the exports; that reader is handed in
// through here, so that two numbers are the same for a merge exactly when
// the exports would write them the same.
class INumberReader
{
public:
    struct Number
    {
        // What is compared: E.164, then "," and the extension if there is one.
        QString key;
        // How the table writes the number when it adds it to a row's contact.
        QString text;
    };

    virtual ~INumberReader() = default;

    // In the order of the cell, each number once.
    virtual QList<Number> numbersIn(const QString &cell) const = 0;
};
