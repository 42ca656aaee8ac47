#pragma once

#include <QString>

// The browser panel and its parts, through which the user solves a site's
// verification: Gaode's slider in the page itself, Tengxun's code typed into
// the window.
class IVerifyPanels
{
public:
    virtual ~IVerifyPanels() = default;

    virtual bool isPanel2Visible() const = 0; // the browser panel
    virtual void setPanel2Visible(bool visible) = 0;
    virtual void setPanel4Visible(bool visible) = 0; // covers the site's own code entry
    virtual void setPanel5Visible(bool visible) = 0; // the window's code entry
    virtual QString verifyCodeText() const = 0; // Edit1
    virtual void setVerifyCodeText(const QString &text) = 0;
};
