#pragma once

#include <QString>

// What the user set up for a run in the window: the region, the keyword, the
// words to exclude, the two filters and the site. Read as the run goes, so a
// box changed during a run counts from then on.
class IRunInputs
{
public:
    virtual ~IRunInputs() = default;

    virtual QString cityText() const = 0; // cityEdit
    virtual QString keywordText() const = 0; // keywordEdit
    virtual QString excludeText() const = 0; // excludeEdit
    virtual bool mobileOnly() const = 0; // CheckBox1
    virtual bool requireContact() const = 0; // CheckBox2
    // ProviderCode of the first checked site radio button in the order
    // Gaode, 360, Baidu, Sogou, Tengxun; 0 when none is checked.
    virtual int selectedProvider() const = 0;
};
