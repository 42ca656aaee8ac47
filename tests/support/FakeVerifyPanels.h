#pragma once

#include "engine/IVerifyPanels.h"

// The browser panel, its two verification parts and the code box as plain
// fields, all hidden and empty as the window starts.
class FakeVerifyPanels final : public IVerifyPanels
{
public:
    bool panel2 = false;
    bool panel4 = false;
    bool panel5 = false;
    QString edit1;

    bool isPanel2Visible() const override { return panel2; }
    void setPanel2Visible(bool visible) override { panel2 = visible; }
    void setPanel4Visible(bool visible) override { panel4 = visible; }
    void setPanel5Visible(bool visible) override { panel5 = visible; }
    QString verifyCodeText() const override { return edit1; }
    void setVerifyCodeText(const QString &text) override { edit1 = text; }
};
