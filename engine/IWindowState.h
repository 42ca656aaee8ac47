#pragma once

#include <QString>

// The main window's controls as the run logic, the drivers and the result
// table reach them. The names in comments are the controls of the window.
class IWindowState
{
public:
    virtual ~IWindowState() = default;

    virtual QString cityText() const = 0;     // cityEdit
    virtual QString keywordText() const = 0;  // keywordEdit
    virtual QString excludeText() const = 0;  // excludeEdit
    virtual bool mobileOnly() const = 0;      // CheckBox1
    virtual bool requireContact() const = 0;  // CheckBox2

    virtual QString resultCountText() const = 0; // resultCountEdit
    virtual void setResultCountText(const QString &text) = 0;
    virtual QString dupCountText() const = 0; // dupCountEdit
    virtual void setDupCountText(const QString &text) = 0;

    // ProviderCode of the first checked site radio button in the order
    // Gaode, 360, Baidu, Sogou, Tengxun; 0 when none is checked.
    virtual int selectedProvider() const = 0;

    virtual QString startCaption() const = 0; // caiji
    virtual void setStartCaption(const QString &caption) = 0;
    virtual void setStartEnabled(bool enabled) = 0;
    virtual bool isStopEnabled() const = 0;   // stopBtn
    virtual void setStopEnabled(bool enabled) = 0;
    virtual void setStatusText(const QString &text) = 0; // statusLabel

    virtual bool isPanel2Visible() const = 0; // browser panel
    virtual void setPanel2Visible(bool visible) = 0;
    virtual void setPanel4Visible(bool visible) = 0;
    virtual void setPanel5Visible(bool visible) = 0;
    virtual QString verifyCodeText() const = 0; // Edit1
    virtual void setVerifyCodeText(const QString &text) = 0;

    // Label13: the "有新版本" link, hidden until a different version is seen.
    virtual QString newVersionCaption() const = 0;
    virtual void showNewVersion(const QString &caption) = 0;
    // Opens an address in the user's default web browser.
    virtual void openUrl(const QString &url) = 0;

    // A message box captioned "提示" with an information icon.
    virtual void showMessage(const QString &text) = 0;
    // addMemoLog: diagnostics only, never changes a run.
    virtual void addMemoLog(const QString &line, int level) = 0;
};
