#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// The picture behind a contact's photo. A QImage alone forgets the file it
// came from, so the holder keeps the original bytes and their format: the
// photo is written as exactly the file that was loaded, not a re-encoding.
class VCardPicture
{
public:
    bool isEmpty() const { return m_image.isNull(); }
    void clear();

    // Recognises the format from the bytes; false, and empty, when Qt cannot
    // read them as an image.
    bool loadFromData(const QByteArray &bytes);
    bool loadFromFile(const QString &fileName);
    // An image made in memory; it is encoded in `format` when saved ("png"
    // when Qt has no writer for it).
    void setImage(const QImage &image, const QByteArray &format = "png");

    QImage image() const { return m_image; }
    // Lower-case format name: "jpeg", "gif", "png", or whatever Qt reported.
    QByteArray format() const { return m_format; }
    // The picture in its own file format; empty for an empty picture.
    QByteArray saveToBytes() const;

private:
    QImage m_image;
    QByteArray m_format;
    QByteArray m_bytes; // as loaded; empty for an image set in memory
};
