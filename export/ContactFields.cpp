#include "export/ContactFields.h"

#include "export/ContactNumbers.h"

ContactFields::ContactFields(const ContactNumbers &numbers)
    : m_rest(numbers.rest())
{
    if (numbers.numbers().isEmpty())
        return; // nothing allocated for the many cells without a number
    const QByteArray mobile = numbers.mobileColumn().toUtf8();
    const QByteArray fixed = numbers.fixedColumn().toUtf8();
    QByteArray tels;
    for (const ContactNumbers::Number &number : numbers.numbers()) {
        const QByteArray value = ContactNumbers::telValue(number).toUtf8();
        Q_ASSERT(value.size() <= 255);
        tels += number.mobile ? kMobile : kFixed;
        tels += char(value.size());
        tels += value;
    }
    m_mobileLength = int(mobile.size());
    m_fixedLength = int(fixed.size());
    m_bytes.reserve(mobile.size() + fixed.size() + tels.size() + 2);
    m_bytes += mobile;
    m_bytes += '\0';
    m_bytes += fixed;
    m_bytes += '\0';
    m_bytes += tels;
}

ContactFields ContactFields::of(const QString &cell)
{
    return ContactFields(ContactNumbers::parse(cell));
}
