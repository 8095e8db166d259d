// `zorvik info --frames` and `--plot`: the frame dump in its three forms and
// the picture drawn from it.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "json_check.h"
#include "run_process.h"
#include "support/frames.h"
#include "support/images.h"
#include "support/record.h"

namespace zorvik::test {
namespace {

// Runs the tool on a small container of four frames and checks the two kinds of output made from
// it. The fixture writes the container before each test and keeps the frames, so the tests can
// compare printed numbers with the field values that went in. The first test parses the CSV into
// rows, checks them against those frames, then uses the rows as the reference for the JSON. The
// second looks for marks in the SVG text instead of rendering it.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Moves on by one character after each hit, so overlapping matches count too: "aa" is found twice
// in "aaa".
std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The members are rebuilt for each test, so a file written by one test cannot make the other run
// into the overwrite rule.
class FrameDump : public ::testing::Test {
protected:
    void SetUp() override {
        // Voiced, voiced, unvoiced, voiced: two runs of pitch.
        frames = {makeFrame(15, 0, 63), makeFrame(8, 255, 0), makeFrame(0, 100, 20), makeFrame(3, 128, 40)};
        // Field 13 lands in the spare column, 2 + 13 = 15, so the row check meets a known nonzero
        // value there.
        frames[1][13] = 1;
        path = dir.file("four.qel");
        writeFileBytes(path, makeContainer(frames));
    }
    TempDir dir;
    std::vector<Frame> frames;
    std::string path;
};

TEST_F(FrameDump, CsvAndJsonCarryTheSameNumbers) {
    const ProcessResult csv = runTool({"info", path, "--csv"});
    ASSERT_EQ(csv.exitCode, 0) << csv.err;
    std::istringstream lines(csv.out);
    std::string header;
    std::getline(lines, header);
    EXPECT_EQ(header,
              "frame,time_s,voicing_index,pitch_index,gain_index,lsf_index_1,lsf_index_2,lsf_index_3,lsf_index_4,"
              "lsf_index_5,lsf_index_6,lsf_index_7,lsf_index_8,lsf_index_9,lsf_index_10,spare,voicing,pitch_hz,"
              "gain_log10,lsf_hz_1,lsf_hz_2,lsf_hz_3,lsf_hz_4,lsf_hz_5,lsf_hz_6,lsf_hz_7,lsf_hz_8,lsf_hz_9,lsf_hz_10");
    std::vector<std::vector<double>> rows;
    for (std::string line; std::getline(lines, line);) {
        std::vector<double> cells;
        std::istringstream cellsIn(line);
        // stod throws on a cell that does not start with a number, which fails the test.
        for (std::string cell; std::getline(cellsIn, cell, ',');) cells.push_back(std::stod(cell));
        EXPECT_EQ(cells.size(), 29u);
        rows.push_back(cells);
    }
    // Must stop here on a mismatch, because the loop below uses the row number to index frames.
    ASSERT_EQ(rows.size(), frames.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i][0], static_cast<double>(i));
        EXPECT_DOUBLE_EQ(rows[i][1], static_cast<double>(i) * 0.0225);
        // The 14 stored fields fill columns 2 to 15 unchanged; the values derived from them start
        // at column 16.
        for (int f = 0; f < 14; ++f) EXPECT_EQ(rows[i][2 + f], frames[i][f]) << i << " " << f;
        // Compared as float because the expected quotient is one: voicing index 3 gives 3 / 15 =
        // 0.2.
        EXPECT_FLOAT_EQ(static_cast<float>(rows[i][16]), frames[i][0] / 15.0f);
        for (int k = 1; k < 10; ++k) EXPECT_GT(rows[i][19 + k], rows[i][18 + k]);   // ascending
    }
    // The decoder's values at the ends of the pitch and gain scales.
    EXPECT_EQ(rows[0][17], 64.0);
    EXPECT_EQ(rows[1][17], 500.0);
    // Row 0 holds gain index 63 and row 1 gain index 0, so these are the top and the bottom of the
    // scale.
    EXPECT_FLOAT_EQ(static_cast<float>(rows[0][18]), 3.0357473f);
    EXPECT_FLOAT_EQ(static_cast<float>(rows[1][18]), -0.3537996f);

    const ProcessResult json = runTool({"info", path, "--frames", "--json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    const auto doc = parseJson(json.out);
    ASSERT_TRUE(doc) << json.out;
    EXPECT_EQ(doc->find("schema")->number, 1);
    EXPECT_EQ(doc->find("file")->text, path);
    const auto& items = doc->find("frames")->items;
    ASSERT_EQ(items.size(), frames.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const JsonValue& item = items[i];
        EXPECT_EQ(item.find("frame")->number, rows[i][0]);
        // Exact equality of doubles: both forms have to print enough digits to parse back to the
        // same value.
        EXPECT_EQ(item.find("time_s")->number, rows[i][1]);
        ASSERT_EQ(item.find("fields")->items.size(), 14u);
        for (int f = 0; f < 14; ++f) EXPECT_EQ(item.find("fields")->items[f].number, rows[i][2 + f]);
        EXPECT_EQ(item.find("voicing")->number, rows[i][16]);
        EXPECT_EQ(item.find("pitch_hz")->number, rows[i][17]);
        EXPECT_EQ(item.find("gain_log10")->number, rows[i][18]);
        ASSERT_EQ(item.find("lsf_hz")->items.size(), 10u);
        for (int k = 0; k < 10; ++k) EXPECT_EQ(item.find("lsf_hz")->items[k].number, rows[i][19 + k]);
    }
    // The table has a heading and one line per frame; the WAVE twin and
    // standard input give the same dump.
    const ProcessResult table = runTool({"info", path, "--frames"});
    EXPECT_EQ(count(table.out, "\n"), frames.size() + 1);
    writeFileBytes(dir.file("four.wav"), makeCompressedWave(makeContainer(frames), 4));
    // The CSV can be compared as whole text because it has no column for the file name; the JSON
    // carries the path.
    EXPECT_EQ(runTool({"info", dir.file("four.wav"), "--csv"}).out, csv.out);
    EXPECT_EQ(runTool({"info", "-", "--csv"}, {readText(path)}).out, csv.out);
    EXPECT_EQ(runTool({"info", path, "--csv", "--json"}).exitCode, 2);
}

TEST_F(FrameDump, PlotDrawsTheTracksAndTheSpectrogram) {
    const std::string svg = dir.file("four.svg");
    const ProcessResult r = runTool({"info", path, "--plot", svg});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "Frames")) << "the header is still shown";
    const std::string image = readText(svg);
    EXPECT_EQ(image.rfind("<?xml", 0), 0u);
    // The closing tag and its newline are 7 characters, so this also shows that the picture was
    // written to its end.
    EXPECT_EQ(image.substr(image.size() - 7), "</svg>\n");
    // Pitch in two runs (the unvoiced frame breaks it), voicing and gain in one line each.
    EXPECT_EQ(count(image, "#c03030"), 2u);
    // Matches the whole attribute, so the same colour used as a fill would not add to the count.
    EXPECT_EQ(count(image, "stroke=\"#3060c0\""), 1u);
    EXPECT_EQ(count(image, "stroke=\"#208040\""), 1u);
    EXPECT_GT(count(image, "<rect"), 20u) << "the spectrogram is drawn";

    // The output rules of decode -o: no clobbering without --force, SVG only.
    EXPECT_EQ(runTool({"info", path, "--plot", svg}).exitCode, 1);
    EXPECT_EQ(runTool({"info", path, "--plot", svg, "-f"}).exitCode, 0);
    // A wrong extension is a usage error, exit 2, unlike the refusal to overwrite, which is exit
    // 1.
    EXPECT_EQ(runTool({"info", path, "--plot", dir.file("four.png")}).exitCode, 2);
    EXPECT_FALSE(std::filesystem::exists(dir.file("four.png")));
}

}  // namespace
}  // namespace zorvik::test
