/*
 * Checks the text constants that ProductInfo keeps in stored form. Each getter's value is decoded
 * with decodeStoredText and must be non-empty and already trimmed, with no control or replacement
 * characters. It must also turn back into exactly the stored string. Rows marked as addresses must
 * also start with an http or https scheme and hold no space. A separate test guards the code page
 * by requiring Chinese in the decoded product name.
 */
#include "data/ProductInfo.h"

#include "data/GbkText.h"
#include "data/TextHelpers.h"
#include "support/QtPrinters.h"
#include "support/RowName.h"

#include <gtest/gtest.h>

namespace {

struct StoredRow
{
    const char *name;
    // Address of a free function returning the still-encoded text, so each test calls the getter
    // itself.
    QString (*getter)();
    bool isAddress;
};

class StoredTextTest : public ::testing::TestWithParam<StoredRow>
{
};

TEST_P(StoredTextTest, DecodesToCleanText)
{
    const QString stored = GetParam().getter();
    const QString text = decodeStoredText(stored);
    ASSERT_FALSE(text.isEmpty());
    EXPECT_EQ(text, trimText(text));
    for (const QChar c : text) {
        EXPECT_GE(c.unicode(), 32) << "control character in " << text.toStdString();
        EXPECT_NE(c, QChar::ReplacementCharacter) << text.toStdString();
    }
    // Stored as the Base64 of exactly the GBK bytes of the text.
    EXPECT_EQ(QString::fromLatin1(unicodeToGbk(text).toBase64()), stored);
    if (GetParam().isAddress) {
        EXPECT_TRUE(text.startsWith("http://") || text.startsWith("https://")) << text.toStdString();
        EXPECT_FALSE(text.contains(' '));
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, StoredTextTest,
    ::testing::Values(StoredRow { "VersionTextAddress", &VersionTextAddress, true },
        StoredRow { "RulesUpdateAddress", &RulesUpdateAddress, true },
        StoredRow { "MakerSiteAddress", &MakerSiteAddress, true },
        StoredRow { "MakerNameText", &MakerNameText, false },
        StoredRow { "ContactLineText", &ContactLineText, false },
        StoredRow { "ProductNameText", &ProductNameText, false },
        StoredRow { "DownloadAddress", &DownloadAddress, true },
        StoredRow { "GuideAddress", &GuideAddress, true }),
    rowName<StoredRow>);

TEST(StoredTextCjkTest, ChineseConstantsSurviveTheGbkRoundTrip)
{
    // At least the product name carries Chinese, so a wrong code page shows here.
    EXPECT_TRUE(containsCjk(decodeStoredText(ProductNameText())));
}

} // namespace
