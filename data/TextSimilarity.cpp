#include "data/TextSimilarity.h"

#include <QVarLengthArray>
#include <algorithm>

int TextSimilarity::editDistance(QStringView a, QStringView b)
{
    if (a.size() < b.size())
        std::swap(a, b);
    // b is the shorter: one row of its length plus one, kept on the stack for
    // the names this is used on.
    const int columns = int(b.size());
    QVarLengthArray<int, 64> row(columns + 1);
    for (int j = 0; j <= columns; ++j)
        row[j] = j;
    for (int i = 1; i <= int(a.size()); ++i) {
        int diagonal = row[0];
        row[0] = i;
        for (int j = 1; j <= columns; ++j) {
            const int above = row[j];
            const int substitution = diagonal + (a[i - 1] == b[j - 1] ? 0 : 1);
            row[j] = std::min({ above + 1, row[j - 1] + 1, substitution });
            diagonal = above;
        }
    }
    return row[columns];
}

double TextSimilarity::similarity(QStringView a, QStringView b)
{
    const qsizetype longer = std::max(a.size(), b.size());
    if (longer == 0)
        return 1.0;
    return 1.0 - double(editDistance(a, b)) / double(longer);
}
