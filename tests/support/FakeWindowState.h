/*
 * Stands in for the main window in tests: every getter returns a public field and every setter
 * stores into one, so a test fills the inputs before driving the code and reads the outputs
 * afterwards. The initial values match a window just opened, with start enabled and stop disabled.
 * The three lists only grow, and they keep their entries in call order.
 */
#pragma once

#include <QStringList>

#include "engine/IWindowState.h"

// The window's controls as plain fields, initialised as the window starts.
class FakeWindowState final : public IWindowState
{
public:
    QString city;
    QString keyword;
    QString exclude;
    bool checkBox1 = false;
    bool checkBox2 = false;
    QString resultCount;
    QString dupCount;
    int provider = 4; // Sogou is selected at start
    QString startButtonCaption = QStringLiteral("开始采集");
    bool startEnabled = true;
    bool stopEnabled = false;
    // The status starts as four spaces, not as an empty string.
    QString status = QStringLiteral("    ");
    bool panel2 = false;
    bool panel4 = false;
    bool panel5 = false;
    QString edit1;
    // Starts as the window's own caption, so a test can tell whether showNewVersion replaced it.
    QString label13 = QStringLiteral("有新版本");
    bool label13Visible = false;
    QStringList openedUrls;
    QStringList messages;
    QStringList log;

    QString cityText() const override { return city; }
    QString keywordText() const override { return keyword; }
    QString excludeText() const override { return exclude; }
    bool mobileOnly() const override { return checkBox1; }
    bool requireContact() const override { return checkBox2; }
    QString resultCountText() const override { return resultCount; }
    void setResultCountText(const QString &text) override { resultCount = text; }
    QString dupCountText() const override { return dupCount; }
    void setDupCountText(const QString &text) override { dupCount = text; }
    // Returns the index exactly as stored; nothing here checks it against the available providers.
    int selectedProvider() const override { return provider; }
    QString startCaption() const override { return startButtonCaption; }
    void setStartCaption(const QString &caption) override { startButtonCaption = caption; }
    void setStartEnabled(bool enabled) override { startEnabled = enabled; }
    bool isStopEnabled() const override { return stopEnabled; }
    void setStopEnabled(bool enabled) override { stopEnabled = enabled; }
    void setStatusText(const QString &text) override { status = text; }
    bool isPanel2Visible() const override { return panel2; }
    void setPanel2Visible(bool visible) override { panel2 = visible; }
    void setPanel4Visible(bool visible) override { panel4 = visible; }
    void setPanel5Visible(bool visible) override { panel5 = visible; }
    QString verifyCodeText() const override { return edit1; }
    void setVerifyCodeText(const QString &text) override { edit1 = text; }
    QString newVersionCaption() const override { return label13; }
    // Sets the caption and the visibility together; nothing in this class hides the label again.
    void showNewVersion(const QString &caption) override
    {
        label13 = caption;
        label13Visible = true;
    }
    void openUrl(const QString &url) override { openedUrls.append(url); }
    void showMessage(const QString &text) override { messages.append(text); }
    // The second argument is ignored, so log keeps only the text of each line.
    void addMemoLog(const QString &line, int) override { log.append(line); }
};
