#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QString>
#include <QStringList>
#include <initializer_list>
#include <memory>
#include <vector>

// The value types a contact is made of. Every class copies on assignment:
// a contact never shares a list or a picture with its caller.

enum TvCardVersion { vvNone, vv21, vv30, vv40 };
enum TvPhoneType { ptText, ptVoice, ptFax, ptCell, ptVideo, ptPager, ptTextPhone };
enum TvFieldType { ftHome, ftWork, ftOther };
enum TvFileEncoding { feExternalURL, feInternalBase64 };
enum TvImageType { itGIF, itJPEG, itPNG };

// Set of TvPhoneType, one byte: bit n stands for the kind of value n.
class TvPhoneTypes
{
public:
    TvPhoneTypes() = default;
    TvPhoneTypes(std::initializer_list<TvPhoneType> kinds)
    {
        for (const TvPhoneType k : kinds)
            include(k);
    }
    static TvPhoneTypes fromByte(quint8 bits)
    {
        TvPhoneTypes t;
        t.m_bits = bits & 0x7F;
        return t;
    }

    void include(TvPhoneType kind) { m_bits |= quint8(1u << kind); }
    void exclude(TvPhoneType kind) { m_bits &= quint8(~(1u << kind)); }
    bool contains(TvPhoneType kind) const { return m_bits & (1u << kind); }
    bool isEmpty() const { return m_bits == 0; }
    quint8 toByte() const { return m_bits; }
    bool operator==(const TvPhoneTypes &other) const { return m_bits == other.m_bits; }
    bool operator!=(const TvPhoneTypes &other) const { return m_bits != other.m_bits; }

private:
    quint8 m_bits = 0;
};

class TvPhone
{
public:
    QString PhoneNumber;
    TvPhoneTypes PhoneType;
    TvFieldType FieldType = ftHome; // ftWork is written as WORK; home and other are not
    bool Preferred = false;

    void Assign(const TvPhone &source) { *this = source; }
};

class TvEmail
{
public:
    QString EmailAddress;
    TvFieldType EmailType = ftHome;
    bool Preferred = false;

    void Assign(const TvEmail &source) { *this = source; }
};

class TvAddress
{
public:
    QString POBox;
    QString Number;
    QString Street;
    QString City;
    QString Region;
    QString PostCode;
    QString Country;
    TvFieldType AddressType = ftHome;
    QStringList MailingLabel;
    bool Preferred = false;

    void Assign(const TvAddress &source) { *this = source; }
};

class TvSocialItem
{
public:
    QString URI;
    QString Service;
    QString User;

    void Assign(const TvSocialItem &source) { *this = source; }
};

class TvGeoLocation
{
public:
    double Latitude = 0;
    double Longitude = 0;

    void Assign(const TvGeoLocation &source) { *this = source; }
};

// An ordered list that owns its items. Add and Insert hand out a pointer that
// stays valid until the item is removed, as callers fill an item after adding
// it; copying the list copies every item.
template <typename T> class TvCollection
{
public:
    TvCollection() = default;
    TvCollection(const TvCollection &other) { Assign(other); }
    TvCollection &operator=(const TvCollection &other)
    {
        if (this != &other)
            Assign(other);
        return *this;
    }
    TvCollection(TvCollection &&) noexcept = default;
    TvCollection &operator=(TvCollection &&) noexcept = default;

    T *Add()
    {
        m_items.push_back(std::make_unique<T>());
        return m_items.back().get();
    }
    // index is clamped to 0..Count().
    T *Insert(int index)
    {
        index = qBound(0, index, Count());
        auto it = m_items.insert(m_items.begin() + index, std::make_unique<T>());
        return it->get();
    }
    // Items[index]; nullptr outside 0..Count()-1.
    T *Items(int index) const
    {
        return index >= 0 && index < Count() ? m_items[size_t(index)].get() : nullptr;
    }
    // Items[index] := value, a copy into the item already there.
    void setItems(int index, const T &value)
    {
        if (T *item = Items(index))
            item->Assign(value);
    }
    void Delete(int index)
    {
        if (index >= 0 && index < Count())
            m_items.erase(m_items.begin() + index);
    }
    int Count() const { return int(m_items.size()); }
    void Clear() { m_items.clear(); }

    void Assign(const TvCollection &source)
    {
        std::vector<std::unique_ptr<T>> copy;
        copy.reserve(source.m_items.size());
        for (const auto &item : source.m_items) {
            copy.push_back(std::make_unique<T>());
            copy.back()->Assign(*item);
        }
        m_items = std::move(copy);
    }

private:
    std::vector<std::unique_ptr<T>> m_items;
};

class TvPhoneCollection : public TvCollection<TvPhone>
{
};
class TvEmailCollection : public TvCollection<TvEmail>
{
};
class TvAddressCollection : public TvCollection<TvAddress>
{
};
class TvSocialProfile : public TvCollection<TvSocialItem>
{
};

// The picture behind a contact's photo. A QImage alone forgets the file it
// came from, so the holder keeps the original bytes and their format: the
// photo is written as exactly the file that was loaded, not a re-encoding.
class TvPicture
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

// A list of text lines with a read position and a pending-text buffer.
class TFileStringList
{
public:
    QStringList lines;

    void Reset()
    {
        fp = 0;
        cache.clear();
    }
    bool Eof() const { return fp >= lines.size(); }
    QString ReadLn() { return fp < lines.size() ? lines.at(fp++) : QString(); }
    void Write(const QString &text) { cache += text; }
    void WriteLn(const QString &text)
    {
        lines.append(cache + text);
        cache.clear();
    }
    // Every line followed by CR LF.
    QString Text() const;

private:
    int fp = 0;
    QString cache;
};
