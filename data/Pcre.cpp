/*
 * Thin wrappers over PCRE2's 16-bit library that run directly on QString's UTF-16 units. compile
 * builds a pattern held in a unique_ptr that pcre2_code_free releases, and every public call
 * compiles its pattern again. firstMatch copies the first match and its groups into a PcreMatch,
 * and allMatches walks the text collecting the whole matches. compiles turns PCRE2's error code
 * and offset into readable text.
 */
#include "data/Pcre.h"

// This must be defined before pcre2.h is included, so that the generic pcre2_* names select the
// 16-bit functions that match QString's code units.
#define PCRE2_CODE_UNIT_WIDTH 16
#include <memory>
#include <pcre2.h>

namespace {
struct CodeDeleter
{
    void operator()(pcre2_code *c) const { pcre2_code_free(c); }
};
struct MatchDataDeleter
{
    void operator()(pcre2_match_data *m) const { pcre2_match_data_free(m); }
};
using CodePtr = std::unique_ptr<pcre2_code, CodeDeleter>;
using MatchDataPtr = std::unique_ptr<pcre2_match_data, MatchDataDeleter>;

CodePtr compile(const QString &pattern, int *errorCode = nullptr, PCRE2_SIZE *errorOffset = nullptr)
{
    int error = 0;
    PCRE2_SIZE offset = 0;
    // PCRE2_UTF without PCRE2_UCP keeps \d, \s and \w ASCII-only.
    // PCRE2_NO_UTF_CHECK is not used: texts from web pages may hold lone surrogates.
    pcre2_code *code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.utf16()), pattern.size(),
                                     PCRE2_UTF | PCRE2_MATCH_INVALID_UTF, &error, &offset, nullptr);
    if (errorCode)
        *errorCode = error;
    if (errorOffset)
        *errorOffset = offset;
    // Holds null when compilation failed. Callers test it, and the error code and offset are
    // filled in either way.
    return CodePtr(code);
}
} // namespace

PcreMatch Pcre::firstMatch(const QString &pattern, const QString &text)
{
    PcreMatch result;
    CodePtr code = compile(pattern);
    if (!code)
        return result;
    // The match data is sized from the pattern, one pair for each group plus one for the whole
    // match.
    MatchDataPtr md(pcre2_match_data_create_from_pattern(code.get(), nullptr));
    const int rc = pcre2_match(code.get(), reinterpret_cast<PCRE2_SPTR>(text.utf16()), text.size(), 0, 0,
                               md.get(), nullptr);
    // A negative code means either no match or a matching error. Both leave `matched` false with
    // no groups.
    if (rc < 0)
        return result;
    result.matched = true;
    const PCRE2_SIZE *ov = pcre2_get_ovector_pointer(md.get());
    const uint32_t pairs = pcre2_get_ovector_count(md.get());
    for (uint32_t i = 0; i < pairs; ++i) {
        const PCRE2_SIZE start = ov[2 * i];
        const PCRE2_SIZE end = ov[2 * i + 1];
        // A group that did not take part is PCRE2_UNSET, and a pair whose end comes before its
        // start is treated the same way. Both give an empty entry, so group numbers keep their
        // places.
        if (start == PCRE2_UNSET || end < start)
            result.groups.append(QString());
        else
            result.groups.append(text.mid(int(start), int(end - start)));
    }
    return result;
}

QStringList Pcre::allMatches(const QString &pattern, const QString &text)
{
    QStringList out;
    CodePtr code = compile(pattern);
    if (!code)
        return out;
    MatchDataPtr md(pcre2_match_data_create_from_pattern(code.get(), nullptr));
    PCRE2_SIZE offset = 0;
    const PCRE2_SIZE length = PCRE2_SIZE(text.size());
    // `<=` lets an empty match at the very end be found.
    while (offset <= length) {
        const int rc = pcre2_match(code.get(), reinterpret_cast<PCRE2_SPTR>(text.utf16()), length, offset, 0,
                                   md.get(), nullptr);
        if (rc < 0)
            break;
        const PCRE2_SIZE *ov = pcre2_get_ovector_pointer(md.get());
        out.append(text.mid(int(ov[0]), int(ov[1] - ov[0])));
        // An empty match must still move on, or the loop would never end.
        offset = ov[1] > ov[0] ? ov[1] : ov[1] + 1;
    }
    return out;
}

bool Pcre::compiles(const QString &pattern, QString *error)
{
    int code = 0;
    PCRE2_SIZE offset = 0;
    if (compile(pattern, &code, &offset))
        return true;
    if (error) {
        PCRE2_UCHAR16 message[256];
        // A negative return means the message could not be produced, and qMax turns it into empty
        // text. The offset reported is counted in UTF-16 units of the pattern.
        const int length = pcre2_get_error_message(code, message, 256);
        *error = QStringLiteral("%1 (at %2)")
                     .arg(QString::fromUtf16(reinterpret_cast<const char16_t *>(message), qMax(0, length)))
                     .arg(offset);
    }
    return false;
}
