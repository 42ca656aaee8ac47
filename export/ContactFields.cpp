/*
 * Converts one cell's parsed numbers into the stored export form: both column texts, the leftover
 * text, and one Tel per number in cell order.
 */
#include "export/ContactFields.h"

#include "export/ContactNumbers.h"

ContactFields::ContactFields(const ContactNumbers &numbers)
    : m_mobileColumn(numbers.mobileColumn())
    , m_fixedColumn(numbers.fixedColumn())
    , m_rest(numbers.rest())
{
    for (const ContactNumbers::Number &number : numbers.numbers())
        m_tels.append({ number.mobile, ContactNumbers::telValue(number) });
}

ContactFields ContactFields::of(const QString &cell)
{
    return ContactFields(ContactNumbers::parse(cell));
}
