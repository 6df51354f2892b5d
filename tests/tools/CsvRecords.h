/*
 * Splits a CSV text into records of fields with a small state machine over its bytes; each break
 * from the expected form is a non-fatal test failure, and the records gathered are still returned.
 */
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cindervale::testing {

// The records of an RFC 4180 text with LF line ends, as cindervale-cells writes it; a malformed
// text fails the test.
inline std::vector<std::vector<std::string>> ParseCsv(const std::string& text)
{
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> record;
    std::string field;
    bool quoted = false;
    // Marks that the current field opened with a quote, so a second quote or text after the
    // closing one is flagged; reset at each comma and line end.
    bool wasQuoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // A doubled quote inside quotes is one literal quote: "say ""hi""" gives say "hi".
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            EXPECT_TRUE(field.empty() && !wasQuoted) << "a quote inside an unquoted field at byte " << i;
            quoted = wasQuoted = true;
        } else if (c == ',') {
            record.push_back(std::move(field));
            field.clear();
            wasQuoted = false;
        } else if (c == '\n') {
            record.push_back(std::move(field));
            records.push_back(std::move(record));
            field.clear();
            record.clear();
            wasQuoted = false;
        } else {
            // A CR may appear only inside quotes, since lines end with LF alone.
            EXPECT_NE(c, '\r') << "a bare CR at byte " << i;
            EXPECT_FALSE(wasQuoted) << "text after a closing quote at byte " << i;
            field += c;
        }
    }
    EXPECT_FALSE(quoted) << "an unclosed quote";
    // A last line without LF leaves its record pending, and that record is not returned.
    EXPECT_TRUE(field.empty() && record.empty()) << "the last line has no line end";
    return records;
}

} // namespace cindervale::testing
