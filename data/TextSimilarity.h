#pragma once

#include <QStringView>

// How alike two short texts are, for names of shops that the maps write with
// a word more or less ("小龙坎老火锅", "小龙坎火锅"). Levenshtein distance over
// UTF-16 code units: Chinese names are a handful of characters of the basic
// plane, where one unit is one character, and a word dropped or changed is
// exactly what an edit counts. Debian ships no C++ library for it, and the
// two-row dynamic programme is a few lines.
namespace TextSimilarity {
// The fewest insertions, deletions and substitutions that turn a into b.
int editDistance(QStringView a, QStringView b);
// 1 - editDistance / the longer length: 1 for equal texts (also two empty
// ones), 0 when no character can stay.
double similarity(QStringView a, QStringView b);
} // namespace TextSimilarity
