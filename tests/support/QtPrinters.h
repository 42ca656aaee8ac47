#pragma once

#include <QString>
#include <QStringList>
#include <ostream>

// How a failing check shows Qt's texts: in quotes, as UTF-8, so that Chinese
// reads as Chinese. gtest finds these by argument-dependent lookup.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QStringList &list, std::ostream *os)
{
    *os << '[';
    for (qsizetype i = 0; i < list.size(); ++i) {
        *os << (i > 0 ? ", " : "");
        PrintTo(list.at(i), os);
    }
    *os << ']';
}
