#pragma once

#include <QByteArray>
#include <QString>

// GBK (code page 936), the encoding of the region table's file and of the
// maker's stored texts, through iconv. A byte sequence that is no GBK costs
// the characters it spoils and no more; a character GBK has no code for is
// left out.
QString gbkToUnicode(const QByteArray &bytes);
QByteArray unicodeToGbk(const QString &text);

// Standard Base64 of a stored constant (ProductInfo), then the bytes read as GBK.
QString decodeStoredText(const QString &stored);
