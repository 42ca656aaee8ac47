#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <initializer_list>
#include <memory>
#include <vector>

// The value types a contact is made of. Every class copies on assignment:
// a contact never shares a list or a picture with its caller.

enum class VCardVersion { None, V21, V30, V40 };
// In the order the TEL line writes them.
enum class VCardPhoneType { Text, Voice, Fax, Cell, Video, Pager, TextPhone };
// Whether an address, an e-mail or a telephone is a home, work or other one.
enum class VCardFieldType { Home, Work, Other };
enum class VCardPhotoEncoding { ExternalUrl, InternalBase64 };
enum class VCardImageType { Gif, Jpeg, Png };

// A set of VCardPhoneType, one byte: bit n stands for the type of value n.
class VCardPhoneTypes
{
public:
    VCardPhoneTypes() = default;
    VCardPhoneTypes(std::initializer_list<VCardPhoneType> types)
    {
        for (const VCardPhoneType t : types)
            include(t);
    }
    static VCardPhoneTypes fromByte(quint8 bits)
    {
        VCardPhoneTypes t;
        t.m_bits = bits & 0x7F;
        return t;
    }

    void include(VCardPhoneType type) { m_bits |= bit(type); }
    void exclude(VCardPhoneType type) { m_bits &= quint8(~bit(type)); }
    bool contains(VCardPhoneType type) const { return m_bits & bit(type); }
    bool isEmpty() const { return m_bits == 0; }
    quint8 toByte() const { return m_bits; }
    bool operator==(const VCardPhoneTypes &other) const { return m_bits == other.m_bits; }
    bool operator!=(const VCardPhoneTypes &other) const { return m_bits != other.m_bits; }

private:
    static quint8 bit(VCardPhoneType type) { return quint8(1u << int(type)); }

    quint8 m_bits = 0;
};

class VCardPhone
{
public:
    QString number;
    VCardPhoneTypes types;
    // Work is written as WORK; home and other are not.
    VCardFieldType fieldType = VCardFieldType::Home;
    bool preferred = false;

    void assign(const VCardPhone &source) { *this = source; }
};

class VCardEmail
{
public:
    QString address;
    VCardFieldType type = VCardFieldType::Home;
    bool preferred = false;

    void assign(const VCardEmail &source) { *this = source; }
};

class VCardAddress
{
public:
    QString poBox;
    QString number; // the extended address: flat, floor, building
    QString street;
    QString city;
    QString region;
    QString postCode;
    QString country;
    VCardFieldType type = VCardFieldType::Home;
    QStringList mailingLabel;
    bool preferred = false;

    void assign(const VCardAddress &source) { *this = source; }
};

class VCardSocialItem
{
public:
    QString uri;
    QString service;
    QString user;

    void assign(const VCardSocialItem &source) { *this = source; }
};

class VCardGeoLocation
{
public:
    double latitude = 0;
    double longitude = 0;

    void assign(const VCardGeoLocation &source) { *this = source; }
};

// An ordered list that owns its items. add and insert hand out a pointer that
// stays valid until the item is removed, as callers fill an item after adding
// it; copying the list copies every item through its assign.
template <typename T> class VCardList
{
public:
    VCardList() = default;
    VCardList(const VCardList &other) { assign(other); }
    VCardList &operator=(const VCardList &other)
    {
        if (this != &other)
            assign(other);
        return *this;
    }
    VCardList(VCardList &&) noexcept = default;
    VCardList &operator=(VCardList &&) noexcept = default;

    T *add()
    {
        m_items.push_back(std::make_unique<T>());
        return m_items.back().get();
    }
    // index is clamped to 0..count().
    T *insert(int index)
    {
        index = qBound(0, index, count());
        auto it = m_items.insert(m_items.begin() + index, std::make_unique<T>());
        return it->get();
    }
    // nullptr outside 0..count()-1.
    T *item(int index) const
    {
        return index >= 0 && index < count() ? m_items[size_t(index)].get() : nullptr;
    }
    // A copy of value into the item already there.
    void setItem(int index, const T &value)
    {
        if (T *existing = item(index))
            existing->assign(value);
    }
    void removeAt(int index)
    {
        if (index >= 0 && index < count())
            m_items.erase(m_items.begin() + index);
    }
    int count() const { return int(m_items.size()); }
    void clear() { m_items.clear(); }

    void assign(const VCardList &source)
    {
        std::vector<std::unique_ptr<T>> copy;
        copy.reserve(source.m_items.size());
        for (const auto &sourceItem : source.m_items) {
            copy.push_back(std::make_unique<T>());
            copy.back()->assign(*sourceItem);
        }
        m_items = std::move(copy);
    }

private:
    std::vector<std::unique_ptr<T>> m_items;
};

using VCardPhoneList = VCardList<VCardPhone>;
using VCardEmailList = VCardList<VCardEmail>;
using VCardAddressList = VCardList<VCardAddress>;
using VCardSocialProfile = VCardList<VCardSocialItem>;
