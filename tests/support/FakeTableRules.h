#pragma once

#include "data/ITableRules.h"

// The result table's rules as plain fields: no filter, no run.
class FakeTableRules final : public ITableRules
{
public:
    bool mobile = false;
    bool contact = false;
    QStringList words;
    bool running = false;

    bool mobileOnly() const override { return mobile; }
    bool requireContact() const override { return contact; }
    QStringList excludeWords() const override { return words; }
    bool isRunning() const override { return running; }
};
