/*
 * Holds a contact's picture as a QImage with its lower-case format. When the picture came from
 * data or a file, it also keeps those bytes, which saveToBytes returns unchanged.
 */
#include "export/VCardPicture.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>

void VCardPicture::clear()
{
    m_image = QImage();
    m_format.clear();
    m_bytes.clear();
}

bool VCardPicture::loadFromData(const QByteArray &bytes)
{
    // Cleared first, so unreadable bytes leave the picture empty rather than as it was before.
    clear();
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The format is taken from the bytes before they are read; no file name is involved.
    const QByteArray format = reader.format().toLower();
    const QImage image = reader.read();
    if (image.isNull())
        return false;
    m_image = image;
    m_format = format;
    m_bytes = bytes;
    return true;
}

bool VCardPicture::loadFromFile(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        clear();
        return false;
    }
    return loadFromData(file.readAll());
}

void VCardPicture::setImage(const QImage &image, const QByteArray &format)
{
    clear();
    if (image.isNull())
        return;
    m_image = image;
    const QByteArray wanted = format.toLower();
    m_format = QImageWriter::supportedImageFormats().contains(wanted) ? wanted : QByteArray("png");
}

QByteArray VCardPicture::saveToBytes() const
{
    if (isEmpty())
        return QByteArray();
    if (!m_bytes.isEmpty())
        return m_bytes;
    // An image set in memory has no bytes, so it is encoded here in its format.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    m_image.save(&buffer, m_format.constData());
    return bytes;
}
