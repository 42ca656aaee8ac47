#pragma once

#include <QString>

// What the program says of itself and of its maker: its version, and the
// maker's names and addresses, each stored as Base64 of its GBK bytes and
// decoded (decodeStoredText) right before use.

// The program's version, shown in the title and compared by the version check.
QString appVersion();

// The stored constants; decode right before use.
QString VersionTextAddress();
// Where the maker's signed site rules are: <address>/<site>.json and its .minisig.
QString RulesUpdateAddress();
QString MakerSiteAddress();
QString MakerNameText();
QString ContactLineText();
QString ProductNameText();
QString DownloadAddress();
QString GuideAddress();
