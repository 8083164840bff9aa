/*
 * Checks that measurement text and files are read, looked up and smoothed as expected, and that
 * bad input is refused with an exact message. Tables of input text go through ParseMeasurement,
 * whose result carries the points, an error and a note; most inputs are padded by TenPoints, since
 * fewer than ten points are refused. File cases run in a fixture that gives each test a scratch
 * directory, and expect the same parser messages with the path in front. The last cases build
 * measurements in memory and compare interpolated and averaged levels with values worked out by
 * hand.
 */
#include "dsp/Measurement.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Ten points after whatever a case puts before them, in the case's own form.
std::string TenPoints(const char* format) {
    // The format must take two ints, frequency then level: "%d,%d\n" gives "10,1" up to "100,10".
    // Text around the specifiers makes decimals, so "%d,5;%d,75\n" starts with "10,5;1,75".
    std::string text;
    for (int i = 1; i <= 10; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, format, 10 * i, i);
        text += line;
    }
    return text;
}

// The two vectors must be equally long and may be shorter than the point count, because only the
// leading points are compared; the count covers the rest.
struct FormRow {
    const char* name;
    std::string text;
    std::vector<double> frequencies, levels;   // the first points expected
    std::size_t points;
};

TEST(Measurement, ReadsEveryForm) {
    // Together the rows fix which separator wins on a point line: a semicolon over a comma, a
    // comma over blanks. Thus "5,2182;78,001" is 5.2182 and 78.001, while "5 , 1.5" is two columns
    // split at the comma.
    const FormRow rows[] = {
        {"spaces, phase and coherence ignored",
         "2 78.5 -12.0 0.99\n2.5 79 10 1\n" + TenPoints("%d.0 %d.25 3 1\n"),
         {2, 2.5, 10},
         {78.5, 79, 1.25},
         12},
        {"tabs and CR LF", "5\t-3.5\t7\r\n" + TenPoints("%d\t%d\r\n"), {5, 10}, {-3.5, 1}, 11},
        {"commas with blanks around, empty further columns",
         "5 , 1.5,9,,\n" + TenPoints("%d,%d\n"),
         {5, 10},
         {1.5, 1},
         11},
        {"semicolons with decimal commas",
         "5,2182;78,001;-170,5\n" + TenPoints("%d,5;%d,75\n"),
         {5.2182, 10.5},
         {78.001, 1.75},
         11},
        {"semicolons with decimal points", TenPoints("%d.5 ; %d.75\n"), {10.5}, {1.75}, 10},
        {"comments, headers and blank lines skipped",
         "* Measurement export\n# note\n; another\nFreq(Hz) SPL(dB) Phase(degrees)\n\n   \n" + TenPoints("  %d %d\n") +
             "* trailing comment",
         {10, 20},
         {1, 2},
         10},
        {"byte order mark, no last newline", "\xEF\xBB\xBF" + TenPoints("%d %d\n") + "105 -2", {10}, {1}, 11},
        {"a header that names the separators does not decide them", "Freq;SPL\n" + TenPoints("%d %d\n"), {10}, {1}, 10},
    };
    for (const FormRow& row : rows) {
        SCOPED_TRACE(row.name);
        const TMeasurementRead read = ParseMeasurement(row.text);
        // Fatal on purpose, as is the size check below: the loop indexes the result and would run
        // past its end if points were lacking. A failure here also ends the test before the later
        // rows.
        ASSERT_TRUE(read.ok()) << read.error;
        ASSERT_EQ(read.measurement.frequencies.size(), row.points);
        for (std::size_t i = 0; i < row.frequencies.size(); ++i) {
            EXPECT_DOUBLE_EQ(read.measurement.frequencies[i], row.frequencies[i]) << i;
            EXPECT_DOUBLE_EQ(read.measurement.levels[i], row.levels[i]) << i;
        }
    }
}

TEST(Measurement, SignsAndExponentsRead) {
    // The padding is "%d00" so that it starts at 1000 Hz and keeps rising after 10 and 15 Hz;
    // plain "%d" would fall back to 10 and be refused.
    const TMeasurementRead read = ParseMeasurement("1e1 +2\n.15e2 -1.5E0\n" + TenPoints("%d00 %d\n"));
    ASSERT_TRUE(read.ok()) << read.error;
    EXPECT_EQ(read.measurement.frequencies[0], 10.0);
    EXPECT_EQ(read.measurement.levels[0], 2.0);
    EXPECT_EQ(read.measurement.frequencies[1], 15.0);
    EXPECT_EQ(read.measurement.levels[1], -1.5);
}

// The error is compared whole, so any change to the parser's wording, line number or byte position
// has to be made here too.
struct BadRow {
    const char* name;
    std::string text;
    std::string error;
};

TEST(Measurement, RefusesWithTheLineAndTheReason) {
    // It is 52 bytes long, nine lines of five and one of seven. Byte positions in the messages
    // count from 1, so a NUL right after it is byte 53, and a control character after a further
    // "110 " is byte 57.
    const std::string ten = TenPoints("%d %d\n");   // lines 1 to 10, 10 .. 100 Hz
    // Texts holding NUL bytes are built with an explicit length, since a string made from a plain
    // literal would stop at the first NUL. In the UTF-16 rows "\0000" is a NUL followed by the
    // digit 0, as an octal escape takes at most three digits.
    const BadRow rows[] = {
        {"no level", ten + "110\n", "line 11: no level after the frequency"},
        {"no level after a separator", ten + "110 ,\n", "line 11: no level after the frequency"},
        {"frequency not a number", ten + "110x 5\n", "line 11: the frequency '110x' is not a number"},
        {"level not a number", ten + "110 abc\n", "line 11: the level 'abc' is not a number"},
        {"level not finite", ten + "110 inf\n", "line 11: the level 'inf' is not a number"},
        {"level nan", ten + "110 nan\n", "line 11: the level 'nan' is not a number"},
        {"frequency overflows", ten + "1e999 5\n", "line 11: the frequency '1e999' is not a number"},
        {"zero frequency past the first point", ten + "0 5\n", "line 11: the frequency 0 Hz is not positive"},
        {"a second 0 Hz row", "0 5\n0 5\n" + ten, "line 2: the frequency 0 Hz is not positive"},
        {"negative frequency", "-20 5\n" + ten, "line 1: the frequency -20 Hz is not positive"},
        {"frequency repeated", ten + "100 3\n",
         "line 11: the frequency 100 Hz does not rise above the 100 Hz before it"},
        {"frequency falls", ten + "95 3\n", "line 11: the frequency 95 Hz does not rise above the 100 Hz before it"},
        {"decimal comma in a blank-separated file", ten + "110,5 3,2\n",
         "line 11: columns separated by commas in a file whose columns are separated by spaces or tabs"},
        {"decimal comma in the first line", "10,5 3,2\n" + ten,
         "line 1: columns separated by spaces or tabs in a file whose columns are separated by commas"},
        {"semicolon in a comma file", TenPoints("%d,%d\n") + "110;3\n",
         "line 11: columns separated by semicolons in a file whose columns are separated by commas"},
        {"blank in a semicolon file", TenPoints("%d;%d\n") + "110 3\n",
         "line 11: columns separated by spaces or tabs in a file whose columns are separated by semicolons"},
        {"empty column", TenPoints("%d,%d\n") + "110,,3\n", "line 11: an empty column"},
        {"decimal comma in a further column", ten + "110 3 4,5\n",
         "line 11: columns separated by commas in a file whose columns are separated by spaces or tabs"},
        {"thousands point in a decimal-comma file", TenPoints("%d;%d\n") + "1.000,5;3\n",
         "line 11: the frequency '1.000,5' is not a number"},
        {"control characters", ten + "110 \x01\x02\n", "it is a binary file (byte 0x01 at byte 57)"},
        {"long field shortened", ten + "110 " + std::string(40, 'x') + "\n",
         "line 11: the level 'xxxxxxxxxxxxxxxxxxxxxxxx...' is not a number"},
        {"too few points", "10 1\n20 2\n# c\n30 3\n", "3 points: a response needs at least 10"},
        {"one point short", "10 1\n20 1\n30 1\n40 1\n50 1\n60 1\n70 1\n80 1\n90 1\n",
         "9 points: a response needs at least 10"},
        {"one point", "10 1\n", "1 point: a response needs at least 10"},
        {"nothing but a header", "Freq SPL\n", "0 points: a response needs at least 10"},
        {"empty", "", "0 points: a response needs at least 10"},
        {"binary", std::string("\x00\x01\x02", 3), "it holds a NUL byte at byte 1, as binary files do"},
        {"a good file and then NUL bytes", ten + std::string(4, '\0'),
         "it holds a NUL byte at byte 53, as binary files do"},
        {"UTF-16 with its mark", "\xFF\xFE" + std::string("1\0000\000 \0001\000", 8),
         "it is UTF-16 text: save it as UTF-8"},
        {"UTF-16 without a mark", std::string("1\0000\000 \0001\000\n\000", 10), "it is UTF-16 text: save it as UTF-8"},
        {"gzip", std::string("\x1F\x8B\x08\x00", 4) + ten, "it is gzip-compressed: unpack it first"},
    };
    for (const BadRow& row : rows) {
        SCOPED_TRACE(row.name);
        const TMeasurementRead read = ParseMeasurement(row.text);
        EXPECT_EQ(read.error, row.error);
        // A refused text must leave no points behind, even when ten good lines came before the bad
        // one.
        EXPECT_TRUE(read.measurement.frequencies.empty());
    }
}

class MeasurementFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep test processes running at the same time out of
        // each other's directory, which TearDown deletes whole.
        dir = std::filesystem::temp_directory_path() /
              ("tessavo-measurement-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string Write(const char* name, const std::string& text) {
        const std::string path = (dir / name).string();
        // The temporary stream is closed at the end of this statement, so the content is on file
        // before the path is returned. Binary mode keeps line ends as given.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::filesystem::path dir;
};

TEST_F(MeasurementFile, ReadsARegularFileAndNamesItInErrors) {
    const std::string good = Write("room.txt", TenPoints("%d %d\n"));
    EXPECT_TRUE(ReadMeasurementFile(good).ok());
    // A link to a regular file is accepted: the check applies to what the path leads to.
    std::filesystem::create_symlink(good, dir / "link.txt");
    EXPECT_TRUE(ReadMeasurementFile((dir / "link.txt").string()).ok());

    const std::string bad = Write("bad.txt", "10 1\n5 2\n");
    EXPECT_EQ(ReadMeasurementFile(bad).error,
              bad + ": line 2: the frequency 5 Hz does not rise above the 10 Hz before it");
    EXPECT_EQ(ReadMeasurementFile((dir / "none.txt").string()).error,
              (dir / "none.txt").string() + ": No such file or directory");
    EXPECT_EQ(ReadMeasurementFile(dir.string()).error, dir.string() + ": Is a directory");
    // Nothing ever opens this pipe for writing, so a reader that simply opened it in blocking mode
    // would hang the test instead of failing it.
    const std::string fifo = (dir / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(ReadMeasurementFile(fifo).error, fifo + ": not a regular file");
}

TEST_F(MeasurementFile, RefusesAFileAbove16MiBBeforeReadingIt) {
    const std::string path = (dir / "huge.txt").string();
    {
        // The inner scope closes the stream, so all of its bytes are written before the file is
        // read and resized.
        std::ofstream out(path, std::ios::binary);
        const std::string points = TenPoints("%d %d\n");
        // The newlines fill the file to exactly the limit, which must still be accepted.
        out << points << std::string(kMaxMeasurementBytes - points.size(), '\n');   // blank lines: still a measurement
    }
    EXPECT_EQ(ReadMeasurementFile(path).error, "");
    // Growing the file adds one zero byte. Had the content been parsed, the error would be about a
    // NUL byte, so the size message shows that the size is checked first.
    std::filesystem::resize_file(path, kMaxMeasurementBytes + 1);
    EXPECT_EQ(ReadMeasurementFile(path).error, path + ": larger than 16777216 bytes");
}

TEST(Measurement, LevelIsLinearInLogFrequency) {
    TMeasurement m{{10, 20, 40, 100}, {0, 6, 0, 3}};
    EXPECT_DOUBLE_EQ(LevelAt(m, 10), 0.0);
    EXPECT_NEAR(LevelAt(m, std::sqrt(200.0)), 3.0, 1e-12);   // halfway between 10 and 20 in octaves
    // A quarter of the octave from 20 to 40 Hz, where the level falls from 6 to 0: 6 * 0.75 = 4.5.
    EXPECT_NEAR(LevelAt(m, 20 * std::pow(2.0, 0.25)), 4.5, 1e-12);
    EXPECT_DOUBLE_EQ(LevelAt(m, 40), 0.0);
    EXPECT_DOUBLE_EQ(LevelAt(m, 5), 0.0);   // the end levels beyond the ends
    EXPECT_DOUBLE_EQ(LevelAt(m, 1000), 3.0);
    EXPECT_TRUE(std::isnan(LevelAt(TMeasurement{}, 10)));
}

}   // namespace

namespace {

TEST(Measurement, SkipsTheZeroHertzRowOfAnFftExportAndSaysSo) {
    const TMeasurementRead read = ParseMeasurement("Freq SPL\n0 -80\n" + TenPoints("%d %d\n"));
    ASSERT_TRUE(read.ok()) << read.error;
    EXPECT_EQ(read.measurement.frequencies.size(), 10u);
    EXPECT_EQ(read.note, "line 2: the 0 Hz row is skipped");
    EXPECT_EQ(ParseMeasurement(TenPoints("%d %d\n")).note, "");
}

// A step of 6 dB at 100 Hz: a window of w octaves centred at f averages
// to the share of it above 100 Hz; the variable window is 1/48 octave up
// to 100 Hz and 1/3 from 10 kHz, and log-linear between.
TEST(Measurement, SmoothingAveragesOverItsWindow) {
    std::string error;
    // clang-format off
    const struct { const char* text; TSmoothing::TKind kind; int fraction; } good[] = {
        {"none", TSmoothing::TKind::None, 0}, {"1/3", TSmoothing::TKind::Octave, 3},
        {"1/96", TSmoothing::TKind::Octave, 96}, {"var", TSmoothing::TKind::Variable, 0},
    };
    // clang-format on
    for (const auto& row : good) {
        const auto s = ParseSmoothing(row.text, error);
        ASSERT_TRUE(s) << row.text;
        EXPECT_EQ(s->kind, row.kind);
        EXPECT_EQ(s->fraction, row.fraction);
        EXPECT_EQ(SmoothingName(*s), row.text);
    }
    // N just outside its range at both ends, a missing N, a numerator other than 1, a longer word
    // for "var" and an empty text all give the same message.
    for (const char* bad : {"1/0", "1/97", "1/", "2/3", "variable", ""}) {
        EXPECT_FALSE(ParseSmoothing(bad, error)) << bad;
        EXPECT_EQ(error, "none, 1/N (N from 1 to 96) or var");
    }
    const TSmoothing variable{TSmoothing::TKind::Variable, 0};
    EXPECT_DOUBLE_EQ(SmoothingWidthOctaves(variable, 50), 1.0 / 48);
    // 1000 Hz lies midway between 100 Hz and 10 kHz on a log scale, so the width is the geometric
    // mean of 1/48 and 1/3, which is 1/12 octave.
    EXPECT_NEAR(SmoothingWidthOctaves(variable, 1000), std::sqrt(1.0 / 48 / 3), 1e-12);
    EXPECT_DOUBLE_EQ(SmoothingWidthOctaves(variable, 20000), 1.0 / 3);

    TMeasurement step;
    // 193 points from 50 to 200 Hz, 96 to the octave. The point at 100 Hz itself is still 0 dB, so
    // the rise is a ramp 1/96 octave wide just above it.
    for (int i = -96; i <= 96; ++i) {
        step.frequencies.push_back(100.0 * std::exp2(i / 96.0));
        step.levels.push_back(i > 0 ? 6.0 : 0.0);
    }
    const TMeasurement smoothed = SmoothMeasurement(step, {TSmoothing::TKind::Octave, 2});
    // Takes the same i as the loop above, from -96 to 96, where 0 is 100 Hz.
    const auto at = [&](int i) { return smoothed.levels[std::size_t(i + 96)]; };
    EXPECT_NEAR(at(0), 3.0 - 3.0 / 48, 0.01);   // half the window above, less half the ramp to the next point
    EXPECT_NEAR(at(-96), 0.0, 1e-12);           // a whole octave below: the window misses the step
    // The window starts exactly at 100 Hz and so takes in the ramp, which costs about 0.06 dB; the
    // tolerance of 0.1 allows for that.
    EXPECT_NEAR(at(24), 6.0 * (0.25 + 0.25) / 0.5, 0.1);   // a quarter octave up: all of it above
    // Default smoothing must return the levels exactly, hence the comparison without a tolerance.
    EXPECT_EQ(SmoothMeasurement(step, {}).levels, step.levels);
}

}   // namespace
