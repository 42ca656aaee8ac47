#pragma once

#include "engine/IRunInputs.h"

// The window's input controls as plain fields, as the window starts.
class FakeRunInputs final : public IRunInputs
{
public:
    QString city;
    QString keyword;
    QString exclude;
    bool checkBox1 = false;
    bool checkBox2 = false;
    int provider = 4; // Sogou is selected at start

    QString cityText() const override { return city; }
    QString keywordText() const override { return keyword; }
    QString excludeText() const override { return exclude; }
    bool mobileOnly() const override { return checkBox1; }
    bool requireContact() const override { return checkBox2; }
    int selectedProvider() const override { return provider; }
};
