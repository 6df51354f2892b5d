/*
 * Helpers shared by the engine tests: byte and text conversions, a fixture that makes a unique
 * temporary folder with mkdtemp in SetUp and deletes it recursively in TearDown, and ways to catch
 * a thrown Failure and compare it field by field. Files written through writeFile all land in that
 * folder, so a test may reuse one name, each write replacing the last.
 */
#pragma once

#include "ErrorReport.h"
#include "Failure.h"
#include "RecordingReporter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace cindervale::testing {

using Bytes = std::vector<unsigned char>;

inline Bytes BytesOf(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

inline std::string Utf8Of(const std::u16string& text)
{
    std::string out;
    for (const char16_t c : text) {
        // A non-ASCII unit is only flagged: it is still narrowed to one char, so the loop goes on
        // and the returned string can be garbled.
        EXPECT_LT(c, 0x80) << "expected ASCII only";
        out.push_back(static_cast<char>(c));
    }
    return out;
}

// A fresh folder per test, removed afterwards.
class TempDirTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "cindervale-engine-XXXXXX").string();
        // mkdtemp rewrites the trailing XXXXXX inside pattern, which is why the buffer must be
        // writable and is copied to m_dir only after it succeeds.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }
    void TearDown() override
    {
        std::error_code ec;
        // The error_code overload keeps TearDown from throwing when the folder is gone or cannot
        // be fully removed.
        std::filesystem::remove_all(m_dir, ec);
    }

    std::string path(const std::string& name) const { return (m_dir / name).string(); }
    const std::filesystem::path& dir() const { return m_dir; }

    std::string writeFile(const std::string& name, const Bytes& bytes) const
    {
        const std::string full = path(name);
        std::ofstream out(full, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // A failed open or write is recorded, but the path is still returned so the test can go
        // on.
        EXPECT_TRUE(out.good()) << full;
        return full;
    }
    std::string writeFile(const std::string& name, std::string_view text) const
    {
        return writeFile(name, BytesOf(text));
    }

private:
    std::filesystem::path m_dir;
};

// Runs f and returns the Failure it throws; fails the test when it throws none.
template <class F> Failure FailureOf(F&& f)
{
    try {
        f();
    } catch (const Failure& failure) {
        return failure;
    } catch (...) {
        ADD_FAILURE() << "threw something that is not a Failure";
        return {};
    }
    ADD_FAILURE() << "no failure was raised";
    return {};
}

// All five fields of a failure, for comparing failures whole.
inline void ExpectSameFailure(const Failure& actual, const Failure& expected)
{
    EXPECT_EQ(actual.number, expected.number);
    EXPECT_EQ(actual.source, expected.source);
    EXPECT_EQ(actual.description, expected.description);
    EXPECT_EQ(actual.helpFile, expected.helpFile);
    EXPECT_EQ(actual.helpContext, expected.helpContext);
}

} // namespace cindervale::testing
