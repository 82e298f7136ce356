// The corrections of the LV2 description (lv2/Description.h), held to the framework's output they were
// written against (kept in lv2/juce-<version>/) and to what the build's own generator writes now.

#include "lv2/Description.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <numeric>
#include <regex>
#include <sstream>
#include <vector>

namespace
{
namespace fs = std::filesystem;

// These three folders and the URI are compiled in as macros, so the tests take no arguments: the
// kept output is the reference, the generated one is what the build writes before correction, and
// the bundle is the finished plug-in.
const fs::path keptFolder = TALLOWBRIGHT_LV2_KEPT_DESCRIPTION;
const fs::path generatedFolder = TALLOWBRIGHT_LV2_GENERATED;
const fs::path bundleFolder = TALLOWBRIGHT_LV2_PATH;
const std::string pluginUri = TALLOWBRIGHT_LV2_URI;

// A file that cannot be opened gives an empty string, the same as an empty file, so a caller that
// must tell a missing file has to test for empty text.
std::string readFile (const fs::path& path)
{
    std::ifstream in (path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

lv2::Description readDescription (const fs::path& folder)
{
    return {.dsp = readFile (folder / "dsp.ttl"),
            .ui = readFile (folder / "ui.ttl"),
            .manifest = readFile (folder / "manifest.ttl")};
}

// A final line break adds no empty last line, so two texts that differ only in that break give the
// same lines.
std::vector<std::string> linesOf (const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in (text);

    for (std::string line; std::getline (in, line);)
        lines.push_back (line);

    return lines;
}

// The plug-in's version is written into the description too; a new version is not a new generator.
std::string withoutVersion (const std::string& line)
{
    // The match runs from the property's name to the end of the line, so the closing ';' or '.' is
    // masked along with the number: "lv2:microVersion 2 ;" and "lv2:microVersion 3 ." compare
    // equal.
    static const std::regex version (R"((lv2:minorVersion|lv2:microVersion|doap:revision)\s.*)");
    return std::regex_replace (line, version, "$1 (the plug-in's version)");
}

// The lines only one side has, by line number, from a longest common subsequence of the two.
std::string differences (const std::string& kept, const std::string& now)
{
    auto a = linesOf (kept), b = linesOf (now);

    for (auto* lines : {&a, &b})
        for (auto& line : *lines)
            line = withoutVersion (line);

    // common[i][j] is the length of the longest common subsequence of a from line i on and b from
    // line j on. The extra row and column stay 0 and stand for a side that has run out.
    std::vector<std::vector<int>> common (a.size() + 1, std::vector<int> (b.size() + 1, 0));

    // Filled from the end, because each cell needs its neighbours at i + 1 and j + 1. The test
    // comes before the decrement, so the unsigned indices run from size - 1 down to 0 without
    // wrapping in the body, and an empty side skips it.
    for (size_t i = a.size(); i-- > 0;)
        for (size_t j = b.size(); j-- > 0;)
            common[i][j] =
                a[i] == b[j] ? common[i + 1][j + 1] + 1 : std::max (common[i + 1][j], common[i][j + 1]);

    std::string report;
    int shown = 0;

    // The walk stops after 30 differing lines, so a long report is cut short, but it is still not
    // empty, which is what the caller tests.
    for (size_t i = 0, j = 0; (i < a.size() || j < b.size()) && shown < 30;)
    {
        if (i < a.size() && j < b.size() && a[i] == b[j])
        {
            ++i;
            ++j;
            continue;
        }

        ++shown;

        // Skips the kept line when that loses no common lines; a tie goes to the kept side, so a
        // changed line reads as kept, then now. With A B C against A X C, B is reported first (1
        // against 1), then X (0 against 1), and C matches again. The test for j at the end must
        // come first, since j + 1 would then be outside the table.
        if (i < a.size() && (j == b.size() || common[i + 1][j] >= common[i][j + 1]))
        {
            report += "  kept line " + std::to_string (i + 1) + ": " + a[i] + "\n";
            ++i;
        }
        else
        {
            report += "  now  line " + std::to_string (j + 1) + ": " + b[j] + "\n";
            ++j;
        }
    }

    return report;
}

// The description's statements, cut at each '.' that is followed by white space (none of its strings
// or IRIs holds one).
std::vector<std::string> statementsOf (const std::string& text)
{
    std::vector<std::string> statements;
    size_t start = 0;

    // The point in a number such as 0.5 has a digit after it and does not cut. Text after the last
    // closing '.' is dropped.
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '.' && (i + 1 == text.size() || std::isspace ((unsigned char) text[i + 1])))
        {
            const auto statement = text.substr (start, i + 1 - start);
            statements.push_back (
                statement.substr (std::min (statement.size(), statement.find_first_not_of (" \t\n"))));
            start = i + 1;
        }

    return statements;
}

std::string statementAbout (const std::string& text, const std::string& subject)
{
    // The subject must open the statement and be followed by white space, so a longer name that
    // begins the same way, or a mention as an object, does not match. The first match wins; with
    // none, the empty result yields no scale points and the caller's comparison fails.
    for (const auto& statement : statementsOf (text))
        if (statement.rfind (subject, 0) == 0 && std::isspace ((unsigned char) statement[subject.size()]))
            return statement;

    return {};
}

std::vector<double> scalePoints (const std::string& statement)
{
    static const std::regex value (R"(rdf:value\s+([-+0-9.eE]+))");
    std::vector<double> values;

    // Values are kept in the order written, duplicates included, so comparing the vectors checks
    // order and count as well.
    for (std::sregex_iterator it (statement.cbegin(), statement.cend(), value), end; it != end; ++it)
        values.push_back (std::stod ((*it)[1].str()));

    return values;
}

// What the corrections must have done, read from the corrected text; empty when all of it holds.
std::vector<std::string> missingCorrections (const lv2::Description& d)
{
    std::vector<std::string> missing;
    // Collects every failed condition instead of stopping at the first, so one run names all that
    // is missing.
    const auto expect = [&missing] (bool holds, const std::string& what)
    {
        if (!holds)
            missing.push_back (what);
    };
    const auto has = [] (const std::string& text, const char* pattern)
    { return std::regex_search (text, std::regex (pattern)); };

    // Codes 0 to 119; whole numbers this small are exact as doubles, so they can be compared with
    // ==.
    std::vector<double> routingCodes (120);
    std::iota (routingCodes.begin(), routingCodes.end(), 0.0);
    expect (scalePoints (statementAbout (d.dsp, "plug:FET_RATIO")) == std::vector<double>{0, 1, 2, 3, 4},
            "FET_RATIO's scale points 0, 1 ... 4");
    expect (scalePoints (statementAbout (d.dsp, "plug:ROUTING_STATE")) == routingCodes,
            "ROUTING_STATE's scale points 0 to 119");
    expect (scalePoints (statementAbout (d.dsp, "plug:SAT_TYPE")) == std::vector<double>{0, 1},
            "a switch's scale points 0 and 1");

    int parameters = 0;

    for (const auto& statement : statementsOf (d.dsp))
        if (has (statement, R"(^plug:\S+\s+a\s+lv2:Parameter\b)"))
        {
            ++parameters;
            expect (statement.find ("lv2:portProperty") == std::string::npos,
                    "no port property on " + statement.substr (0, statement.find_first_of (" \t\n")));
        }

    // Without this count the loop above would pass on a text in which it recognised no parameter
    // at all.
    expect (parameters == 36, "36 parameters, found " + std::to_string (parameters));
    // The counterpart of the loop's check: port properties must go from the parameters, not from
    // the whole text.
    expect (has (d.dsp, R"(lv2:portProperty\s+lv2:reportsLatency)"), "the latency port keeps its properties");
    expect (has (d.dsp, R"(a\s+lv2:Plugin\s*,\s*lv2:CompressorPlugin\s*,\s*doap:Project\s*;)"),
            "the plug-in typed a compressor and a doap:Project");
    expect (!has (d.ui, R"(ui:noUserResize)"), "ui:noUserResize gone from the extension data");
    expect (has (d.ui, R"(lv2:extensionData\s+ui:idleInterface\s*,\s*opts:interface\s*,\s*ui:resize\s*;)"),
            "the other extension data kept");
    expect (has (d.ui, R"(lv2:optionalFeature\s+ui:resize\s*,\s*opts:options\s*;)"),
            "opts:interface gone from the optional features, the others kept");
    expect (has (d.manifest, R"(@prefix\s+rdf:\s+<http://www.w3.org/1999/02/22-rdf-syntax-ns#>)"),
            "the rdf prefix in the manifest");
    expect (has (d.manifest, R"(<[^>]*:Program>\s+a\s+rdf:Property\s*;)"), "the preset's key defined");
    return missing;
}

std::string listed (const std::vector<std::string>& items)
{
    std::string text;

    for (const auto& item : items)
        text += "\n  " + item;

    return text;
}
} // namespace

// A change of framework (or of its generator) shows here first, line by line, before anything the
// corrections do with it reaches a host.
TEST (Lv2Description, GeneratorWritesWhatTheCorrectionsWereWrittenAgainst)
{
    for (const auto* file : {"dsp.ttl", "ui.ttl", "manifest.ttl"})
    {
        const auto kept = readFile (keptFolder / file), now = readFile (generatedFolder / file);
        // ASSERT ends the test at a missing file, while the EXPECT below goes on, so differences
        // in all three files are reported in one run.
        ASSERT_FALSE (now.empty()) << (generatedFolder / file) << " is missing: build Tallowbright_LV2 first";

        const auto changed = differences (kept, now);
        EXPECT_TRUE (changed.empty())
            << "The framework's " << file << " is no longer the one lv2/Description.cpp corrects (kept in "
            << (keptFolder / file) << "):\n"
            << changed
            << "If the framework changed, check every correction in lv2/Description.h against the new "
               "output; if the plug-in's own parameters or names changed, keep the new output: copy "
            << (generatedFolder / file) << " over the kept one.";
    }
}

TEST (Lv2Description, CorrectingTwiceChangesNothing)
{
    const auto generated = readDescription (keptFolder);
    const auto once = lv2::corrected (generated, pluginUri);
    const auto twice = lv2::corrected (once, pluginUri);

    // Without these three checks, a correction that returned its input untouched would pass as
    // repeatable.
    EXPECT_NE (once.dsp, generated.dsp);
    EXPECT_NE (once.ui, generated.ui);
    EXPECT_NE (once.manifest, generated.manifest);
    EXPECT_EQ (twice.dsp, once.dsp);
    EXPECT_EQ (twice.ui, once.ui);
    EXPECT_EQ (twice.manifest, once.manifest);
}

// The same corrections whatever the white space: the generator's tabs and line breaks are not relied on.
TEST (Lv2Description, CorrectionsHoldWithOtherWhiteSpace)
{
    const auto generated = readDescription (keptFolder);
    const auto respaced = [] (std::string text)
    {
        // Tabs must become spaces first, because the last pattern looks for spaces after the line
        // break: " ,\n\t\tx" becomes " ,\n    x" and then ", x".
        text = std::regex_replace (text, std::regex ("\t"), "  ");
        text = std::regex_replace (text, std::regex (" ;\n"), ";\n");
        return std::regex_replace (text, std::regex (" ,\n +"), ", ");
    };
    const lv2::Description other{respaced (generated.dsp), respaced (generated.ui),
                                 respaced (generated.manifest)};

    for (const auto& [name, description] :
         {std::pair{"as generated", generated}, std::pair{"with other white space", other}})
    {
        const auto once = lv2::corrected (description, pluginUri);
        const auto missing = missingCorrections (once);
        EXPECT_TRUE (missing.empty()) << name << ", missing:" << listed (missing);

        const auto twice = lv2::corrected (once, pluginUri);
        // Compared inside one EXPECT_TRUE, so a failure prints the variant's name and not the
        // whole texts.
        EXPECT_TRUE (twice.dsp == once.dsp && twice.ui == once.ui && twice.manifest == once.manifest) << name;
    }
}

TEST (Lv2Description, TextOfAnotherShapeIsRefusedByName)
{
    const auto generated = readDescription (keptFolder);
    struct Case
    {
        const char* what;
        lv2::Description description;
        const char* message;
    };

    // Each copy is spoiled in one place only, so the refusal has to come from the correction that
    // needs that place.
    auto noParameters = generated, anotherType = generated, noFeatures = generated, noPreset = generated;
    noParameters.dsp = std::regex_replace (generated.dsp, std::regex ("lv2:Parameter"), "lv2:Thing");
    // This pattern depends on the kept file's exact spacing. If it matched nothing, the text would
    // stay correctable and the case would fail as accepted.
    anotherType.dsp =
        std::regex_replace (generated.dsp, std::regex ("a lv2:Plugin ;"), "a lv2:Plugin , lv2:Other ;");
    noFeatures.ui = std::regex_replace (generated.ui, std::regex ("lv2:optionalFeature"), "lv2:otherFeature");
    noPreset.manifest = std::regex_replace (generated.manifest, std::regex (":Program>"), ":Key>");

    for (const auto& c : {Case{"no parameters", noParameters, "dsp.ttl: no lv2:Parameter"},
                          Case{"the plug-in of another type", anotherType, "dsp.ttl: the plug-in is typed"},
                          Case{"no optional features", noFeatures, "ui.ttl: no lv2:optionalFeature list"},
                          Case{"no preset key", noPreset, "manifest.ttl: no preset keyed by"}})
    {
        try
        {
            lv2::corrected (c.description, pluginUri);
            // Reached only when nothing was thrown; the failure is recorded and the remaining
            // cases still run. An exception of a type other than std::runtime_error leaves the
            // loop and fails the test.
            ADD_FAILURE() << c.what << ": accepted";
        }
        catch (const std::runtime_error& e)
        {
            // The expected message is a fragment that may stand anywhere in the exception's text,
            // so the wording around it can change freely.
            EXPECT_NE (std::string (e.what()).find (c.message), std::string::npos)
                << c.what << ": " << e.what();
        }
    }
}

// The build corrects the bundle after every link: what it carries is the corrected generator's output.
TEST (Lv2Description, BuiltBundleCarriesTheCorrectedDescription)
{
    // Starts from the generated folder, not the kept one, so this compares the bundle with the
    // current build even when the generator's output has moved away from the reference.
    const auto expected = lv2::corrected (readDescription (generatedFolder), pluginUri);
    const auto built = readDescription (bundleFolder);

    EXPECT_EQ (built.dsp, expected.dsp);
    EXPECT_EQ (built.ui, expected.ui);
    EXPECT_EQ (built.manifest, expected.manifest);
}
