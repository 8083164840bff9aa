// The adapter option's forms are defined once (AdapterForms()); the texts
// that list them by hand are held to that table here, and each form's
// example to the factory.
#include "link/transports/AdapterForms.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "cli/TessavoCli.h"
#include "link/transports/LinuxI2cTransport.h"
#include "link/transports/TransportFactory.h"

namespace {

namespace fs = std::filesystem;

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return {std::istreambuf_iterator<char>(in), {}};
}

// Runs of white space as one blank, so that wrapped text compares.
std::string Flat(const std::string& text) { return std::regex_replace(text, std::regex(R"(\s+)"), " "); }

// The man page as it reads: font changes and request lines' names gone,
// "\-" a minus.
std::string ManText(std::string man) {
    man = std::regex_replace(man, std::regex(R"(\\f[BIRP])"), "");
    man = std::regex_replace(man, std::regex(R"(\\-)"), "-");
    man = std::regex_replace(man, std::regex(R"((^|\n)\.(B|TP|PP|BR|BI)( |\n))"), "$1");
    return Flat(man);
}

// The form up to its first placeholder: what an option of the form starts
// with (or, for the reset suffix, holds).
std::string Literal(std::string_view form) {
    std::size_t end = 0;
    while (end < form.size() && !(form[end] >= 'A' && form[end] <= 'Z')) ++end;
    return std::string(form.substr(0, end));
}

TEST(AdapterForms, EachExampleIsAnOptionOfItsForm) {
    // sim,state= examples make their state file where the run is.
    const fs::path dir = fs::temp_directory_path() / ("tessavo-forms-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path cwd = fs::current_path();
    fs::current_path(dir);
    for (const TAdapterForm& f : AdapterForms()) {
        SCOPED_TRACE(f.form);
        const std::string example(f.example);
        EXPECT_TRUE(example.starts_with(Literal(f.form))) << example;
        std::string error;
        EXPECT_NE(CreateTransport(example, error), nullptr) << error;
        EXPECT_EQ(ParseLinuxI2cSetup(example).has_value(), f.takesReset);
        EXPECT_EQ(ParseLinuxI2cSetup(example + ",reset=gpiochip0:1").has_value(), f.takesReset);
    }
    fs::current_path(cwd);
    fs::remove_all(dir);
}

// --help is made from the table; the man page, the README's table, the
// users guide and the Python stubs are written by hand and must keep up.
TEST(AdapterForms, EveryTextListsEveryForm) {
    const std::string help = Flat(TTessavoCli::HelpText());
    const std::string man = ManText(ReadText(TESSAVO_MAN_PAGE));
    const std::string readme = ReadText(TESSAVO_SOURCE_DIR "/README.md");
    const std::string guide = ReadText(TESSAVO_SOURCE_DIR "/docs/guide/UsersGuide.md");
    const std::string stubs = ReadText(TESSAVO_SOURCE_DIR "/src/python/tessavo/__init__.pyi");
    struct Row {
        std::string form, meaning, example;
    };
    std::vector<Row> rows;
    for (const TAdapterForm& f : AdapterForms())
        rows.push_back({std::string(f.form), std::string(f.meaning), std::string(f.example)});
    rows.push_back({std::string(kResetSuffix), "after any of the last four: " + std::string(kResetMeaning),
                    "/dev/i2c-3,reset=gpiochip2:5"});
    for (const Row& r : rows) {
        SCOPED_TRACE(r.form);
        EXPECT_NE(help.find(" " + r.form + " " + r.meaning), std::string::npos);
        EXPECT_NE(man.find(r.form + " " + r.meaning), std::string::npos);
        if (r.example != r.form) {
            EXPECT_NE(man.find("(" + r.example + ")"), std::string::npos) << r.example;
        }
        EXPECT_NE(readme.find("| `" + r.form + "` | " + r.meaning + " | `" + r.example + "` |"), std::string::npos);
        EXPECT_NE(guide.find("`" + r.form + "`"), std::string::npos);
        EXPECT_NE(stubs.find(r.form), std::string::npos);
    }
    // The man page and the README have no form the table lacks.
    const std::regex readmeRow(R"(\n\| `([^`]+)` \| [^|]+ \| `[^`]+` \|)");
    std::size_t readmeRows = 0;
    for (auto it = std::sregex_iterator(readme.begin(), readme.end(), readmeRow); it != std::sregex_iterator(); ++it)
        ++readmeRows;
    EXPECT_EQ(readmeRows, rows.size());
}

}   // namespace
