#pragma once
// Delivery entries written the short way: fields joined by tabs in the order
// first name, address, row, last name, company, optional 1 to 20. Missing
// fields are empty; a row that is not a number is -1.

#include "personalise/DeliveryEntry.h"

#include <QStringList>

inline personalise::DeliveryEntry entryFromText(const QString& text)
{
    const QStringList f = text.split(u'\t');
    const auto at = [&f](qsizetype i) { return i < f.size() ? f[i] : QString(); };
    bool number = false;
    const int row = at(2).toInt(&number);
    personalise::DeliveryEntry entry{at(0), at(1), number ? row : -1, at(3), at(4), {}};
    for (int i = 1; i <= 20; ++i)
        entry.optional[size_t(i)] = at(4 + i);
    return entry;
}

inline personalise::DeliveryEntries entriesFromText(const QStringList& texts)
{
    personalise::DeliveryEntries entries;
    for (const QString& t : texts)
        entries << entryFromText(t);
    return entries;
}
