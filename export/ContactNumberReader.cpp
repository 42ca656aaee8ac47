/*
 * Parses the cell with ContactNumbers, giving one Number per distinct number, keyed by its TEL
 * value, with its local form as text.
 */
#include "export/ContactNumberReader.h"

#include "export/ContactNumbers.h"

QList<INumberReader::Number> ContactNumberReader::numbersIn(const QString &cell) const
{
    QList<Number> numbers;
    const ContactNumbers found = ContactNumbers::parse(cell);
    for (const ContactNumbers::Number &number : found.numbers())
        numbers.append(Number { ContactNumbers::telValue(number), number.local });
    return numbers;
}
