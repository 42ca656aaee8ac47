#pragma once

#include <QByteArray>
#include <QString>

// Base64 with the RFC 4648 alphabet, as the vCard photo needs it.
// Each character of the input carries one byte (its low 8 bits).
QString base64Encode(const QString &text);
QString base64Encode(const QByteArray &bytes);
// Stops at the first character outside the alphabet: padding, a line break or
// a blank ends the data; leftover bits short of a byte are dropped.
QByteArray base64Decode(const QString &text);
