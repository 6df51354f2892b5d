// The results store against a plain list of rows: the input is a script of appends (words, runs
// of words, joined rows, with and without paths), removals, ticks and clears, and after each save
// step and at the end both save formats, written by the saves' own buffer, must match what a
// tiny writer makes of the plain rows. Limits stay the defaults except the block and chunk
// sizes, which the first two bytes choose (255: the default) so that small inputs reach block and
// chunk ends.
#include "OutputBuffer.h"
#include "OutputFile.h"
#include "ResultsStore.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

using cindervale::results::OutputBuffer;
using cindervale::results::OutputFile;
using cindervale::results::ResultsStore;

[[noreturn]] void Fail(const char* what, std::size_t row = 0)
{
    std::fprintf(stderr, "results store: %s (row %zu)\n", what, row);
    std::abort();
}

class Input
{
public:
    Input(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    bool done() const { return m_at >= m_size; }
    std::uint8_t byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    // Up to 255 bytes as they are; any byte may appear, UTF-8 or not.
    std::string text()
    {
        const std::size_t length = std::min<std::size_t>(byte(), m_size - std::min(m_at, m_size));
        std::string out(reinterpret_cast<const char*>(m_data + m_at), length);
        m_at += length;
        return out;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

// What recovery hands the store: ASCII words, one space between two of them, none at the ends.
std::string RecoveredText(const std::string& raw)
{
    std::string out;
    bool space = false;
    for (const char c : raw) {
        const auto b = static_cast<unsigned char>(c);
        if (b % 5 == 0) {
            space = !out.empty();
            continue;
        }
        if (space)
            out.push_back(' ');
        space = false;
        out.push_back(b % 3 == 0 ? static_cast<char>('0' + b % 10) : static_cast<char>('a' + b % 26));
    }
    return out;
}

class MemoryFile final : public OutputFile
{
public:
    void write(const char* data, std::size_t size) override { bytes.append(data, size); }
    void commit() override {}
    std::string bytes;
};

struct Model
{
    std::vector<std::string> rows;
    std::vector<bool> checked;
    std::vector<std::string> paths; // index 1 is paths[0]

    std::string prefix(std::uint32_t index) const
    {
        return index == ResultsStore::kNoPath || index > paths.size() ? std::string()
                                                                      : paths[index - 1] + " ";
    }
};

// The saves' formats from the plain rows.
std::string ReferenceSave(const std::vector<std::string>& rows, bool commaDelimited)
{
    std::string out;
    for (const std::string& row : rows)
        out += row + (commaDelimited ? "," : "\r\n");
    if (commaDelimited)
        out += "\r\n";
    return out;
}

// As the save writes: runs of rows through the buffer, then the comma-delimited line's end.
std::string StoreSave(const ResultsStore& store, bool commaDelimited, std::size_t runRows)
{
    MemoryFile file;
    {
        OutputBuffer out(file, commaDelimited ? std::string_view(",") : std::string_view("\r\n"));
        for (std::size_t first = 0; first < store.size(); first += runRows)
            out.appendRows(store, first, std::min(store.size(), first + runRows));
        if (commaDelimited)
            out.append("\r\n");
        out.flush();
        out.throwIfFailed();
    }
    return file.bytes;
}

void Compare(const ResultsStore& store, const Model& model, std::size_t runRows, bool saves)
{
    if (store.size() != model.rows.size())
        Fail("row count differs", store.size());
    std::size_t checked = 0;
    for (std::size_t i = 0; i < model.rows.size(); ++i) {
        const ResultsStore::Row row = store.row(i);
        std::string text(row.path);
        if (row.pathIndex != ResultsStore::kNoPath)
            text += ' ';
        text += row.text;
        if (text != model.rows[i])
            Fail("row text differs", i);
        if (row.checked != model.checked[i] || store.isChecked(i) != model.checked[i])
            Fail("tick differs", i);
        checked += model.checked[i] ? 1 : 0;
    }
    if (store.checkedCount() != checked)
        Fail("ticked count differs");
    if (!saves)
        return;
    for (const bool comma : {false, true}) {
        if (StoreSave(store, comma, runRows) != ReferenceSave(model.rows, comma))
            Fail(comma ? "comma-delimited save differs" : "text save differs");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Input in(data, size);
    ResultsStore::Limits limits;
    const std::uint8_t blocks = in.byte();
    const std::uint8_t chunks = in.byte();
    // 255 keeps the default; the 4 MiB chunks cost the sanitizers much time to set up.
    if (blocks != 255)
        limits.blockRows = 1 + blocks % 9;
    if (chunks != 255)
        limits.chunkBytes = std::size_t(64) << (chunks % 6);
    ResultsStore store(limits);
    Model model;
    std::size_t runRows = 4096;
    // Each save starts a writer thread and two 1 MiB buffers; a few per input keep the fuzzer fast.
    int savesLeft = 4;

    while (!in.done()) {
        const std::uint8_t op = in.byte();
        switch (op % 9) {
        case 0: { // a file's path
            const std::string path = in.text();
            const std::uint32_t index = store.addPath(path);
            if (model.paths.empty() || model.paths.back() != path)
                model.paths.push_back(path);
            if (index != model.paths.size())
                Fail("path index differs", index);
            break;
        }
        case 1: { // one word, maybe not ASCII, maybe after a path (or an index that names none)
            const std::uint32_t index = in.byte() % (model.paths.size() + 2);
            const std::string word = in.text();
            store.appendWord(word, index);
            model.rows.push_back(model.prefix(index) + word);
            model.checked.push_back(false);
            break;
        }
        case 2:
        case 3: { // the words of one recovered file
            const std::uint32_t index =
                op % 9 == 2 ? ResultsStore::kNoPath : in.byte() % (model.paths.size() + 2);
            const std::string text = RecoveredText(in.text());
            store.appendWords(text, index);
            for (std::size_t start = 0; start < text.size();) {
                const std::size_t end = std::min(text.find(' ', start), text.size());
                model.rows.push_back(model.prefix(index) + text.substr(start, end - start));
                model.checked.push_back(false);
                start = end + 1;
            }
            break;
        }
        case 4: { // a row joined from a path and a word, for when no path index is left
            const std::string path = in.text();
            const std::string word = in.text();
            store.appendJoined(path, word);
            model.rows.push_back(path + " " + word);
            model.checked.push_back(false);
            break;
        }
        case 5: { // the double-click removal
            const std::uint8_t pick = in.byte();
            if (model.rows.empty())
                break;
            const std::size_t row = pick % model.rows.size();
            store.remove(row);
            model.rows.erase(model.rows.begin() + static_cast<std::ptrdiff_t>(row));
            model.checked.erase(model.checked.begin() + static_cast<std::ptrdiff_t>(row));
            break;
        }
        case 6: { // a tick set or cleared
            const std::uint8_t pick = in.byte();
            if (model.rows.empty())
                break;
            const std::size_t row = pick / 2 % model.rows.size();
            store.setChecked(row, pick % 2 == 0);
            model.checked[row] = pick % 2 == 0;
            break;
        }
        case 7:
            store.clear();
            model = Model();
            break;
        default: // a save now, in runs of the chosen length
            runRows = 1 + in.byte() % 7;
            Compare(store, model, runRows, savesLeft-- > 0);
            break;
        }
    }
    Compare(store, model, runRows, true);
    return 0;
}
