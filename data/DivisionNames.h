#pragma once

#include <QChar>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

// The names of China's provinces, cities and districts, to take the division
// prefix off an address: the maps write one shop as "四川省成都市锦江区春熙路1号",
// "成都市锦江区春熙路1号" or "春熙路1号".
class DivisionNames final
{
public:
    struct Prefix
    {
        int length = 0; // code units of the address taken by division names
        QString district; // the district (or county) named, as the table writes it; empty for none
    };

    // From lines of the region table ("510104 锦江区").
    explicit DivisionNames(const QStringList &lines);
    // The names of the table the program ships, read once per process: every
    // listing of a run is compared, and the names never change.
    static const DivisionNames &shipped();

    // The province, city and district names the address begins with, each
    // optional, in that order. A province or city may be written without its
    // "省" or "市" ("四川成都锦江区"), but then only when another division name
    // follows, so that "成都路1号" keeps its road.
    Prefix prefixOf(QStringView address) const;

private:
    enum class Level { Province, City, District };
    struct Name
    {
        QString text;
        Level level;
        bool shortForm;
    };

    void addName(const QString &text, Level level, bool shortForm);
    // The longest name of `level` at `at`, or 0; a short form counts only
    // when a name of a lower level follows it.
    int nameAt(QStringView address, int at, Level level, QString *district) const;

    // By first character, the longest first, so that a lookup reads a few
    // names instead of all of them.
    QHash<QChar, QList<Name>> m_names;
};
