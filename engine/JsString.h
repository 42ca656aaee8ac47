#pragma once

#include <QString>

// Text from outside (what the user typed, what a web page or server sent)
// enters injected scripts only through this: a double-quoted JavaScript string
// literal that the page parses back to exactly the same text.
QString jsStringLiteral(const QString &text);
