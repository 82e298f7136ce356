// Corrects the LV2 description that JUCE 7's generator writes into the bundle, in the build, after
// every link of the LV2 binary:
//  - scale points of choice and switch parameters carry normalised values (0, 0.25, ... 1) while the
//    parameters' ranges, defaults and patch:Set messages are in raw units; a host offering the choices
//    as a list would send the normalised value, so every listed value is rewritten into the range;
//  - lv2:portProperty belongs to ports, not to lv2:Parameter (the values are listed by the scale points);
//  - the plug-in carries doap:maintainer and doap:release, which belong to a doap:Project;
//  - ui.ttl lists ui:noUserResize as extension data and opts:interface as a feature;
//  - the single preset's state key is an undefined property.
// Every rewrite must find what it expects: a different generator fails the build instead of shipping
// an unchecked description.

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>

namespace
{
namespace fs = std::filesystem;

std::string readFile (const fs::path& path)
{
    std::ifstream in (path, std::ios::binary);
    if (!in)
        throw std::runtime_error ("cannot read " + path.string());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile (const fs::path& path, const std::string& text)
{
    const auto temporary = fs::path (path).concat (".tmp");
    {
        std::ofstream out (temporary, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush())
            throw std::runtime_error ("cannot write " + temporary.string());
    }
    fs::rename (temporary, path);
}

// Replaces exactly one occurrence of `from`; anything else means the generator changed.
void replaceOnce (std::string& text, const std::string& from, const std::string& to, const char* file)
{
    const auto at = text.find (from);
    if (at == std::string::npos || text.find (from, at + 1) != std::string::npos)
        throw std::runtime_error (std::string (file) + ": expected exactly one \"" + from + "\"");
    text.replace (at, from.size(), to);
}

double numberAfter (const std::string& block, const std::string& key)
{
    const std::regex pattern (key + R"(\s+([-+0-9.eE]+))");
    std::smatch match;
    if (!std::regex_search (block, match, pattern))
        throw std::runtime_error ("dsp.ttl: a parameter with scale points has no " + key);
    return std::stod (match[1].str());
}

std::string formatNumber (double value)
{
    if (std::abs (value - std::round (value)) < 1.0e-4)
        return std::to_string ((long long) std::llround (value));
    char text[32];
    std::snprintf (text, sizeof (text), "%.9g", value);
    return text;
}

// One lv2:Parameter block: scale points into the raw range, port properties dropped.
std::string correctParameter (std::string block)
{
    block = std::regex_replace (block, std::regex (R"(\tlv2:portProperty [^;]*;\n)"), "");

    if (block.find ("lv2:scalePoint") == std::string::npos)
        return block;

    const auto minimum = numberAfter (block, "lv2:minimum");
    const auto maximum = numberAfter (block, "lv2:maximum");
    const std::regex valuePattern (R"(rdf:value ([-+0-9.eE]+) ;)");

    std::string result;
    auto last = block.cbegin();
    for (std::sregex_iterator it (block.cbegin(), block.cend(), valuePattern), end; it != end; ++it)
    {
        const auto normalised = std::stod ((*it)[1].str());
        result.append (last, (*it)[0].first);
        result += "rdf:value " + formatNumber (minimum + normalised * (maximum - minimum)) + " ;";
        last = (*it)[0].second;
    }
    result.append (last, block.cend());
    return result;
}

void correctDsp (const fs::path& file)
{
    const auto text = readFile (file);

    // Blocks are separated by blank lines; parameters are the ones typed lv2:Parameter.
    std::string result;
    int parameters = 0;
    size_t start = 0;
    while (start < text.size())
    {
        auto end = text.find ("\n\n", start);
        end = end == std::string::npos ? text.size() : end + 2;
        auto block = text.substr (start, end - start);
        if (block.rfind ("plug:", 0) == 0 && block.find ("\ta lv2:Parameter ;") != std::string::npos)
        {
            block = correctParameter (block);
            ++parameters;
        }
        result += block;
        start = end;
    }

    if (parameters == 0)
        throw std::runtime_error ("dsp.ttl: no lv2:Parameter found");

    replaceOnce (result, "\ta lv2:Plugin ;\n", "\ta lv2:Plugin , doap:Project ;\n", "dsp.ttl");
    writeFile (file, result);
}

void correctUi (const fs::path& file)
{
    if (!fs::exists (file))
        return;

    auto text = readFile (file);
    replaceOnce (text, "\t\topts:interface ,\n\t\tui:noUserResize ,\n\t\tui:resize ;",
                 "\t\topts:interface ,\n\t\tui:resize ;", "ui.ttl");
    replaceOnce (text, " ,\n\t\topts:interface ,\n\t\topts:options ;", " ,\n\t\topts:options ;", "ui.ttl");
    writeFile (file, text);
}

void correctManifest (const fs::path& file, const std::string& pluginUri)
{
    auto text = readFile (file);
    const auto programKey = pluginUri + ":Program";

    if (text.find ("<" + programKey + ">") == std::string::npos)
        throw std::runtime_error ("manifest.ttl: no preset keyed by <" + programKey + ">");

    replaceOnce (
        text, "@prefix rdfs:",
        "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n@prefix rdfs:", "manifest.ttl");
    text += "<" + programKey +
            ">\n"
            "\ta rdf:Property ;\n"
            "\trdfs:label \"program\" ;\n"
            "\trdfs:comment \"Index of the program a preset selects.\" .\n";
    writeFile (file, text);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: " << argv[0] << " BUNDLE_DIR PLUGIN_URI\n";
        return 1;
    }

    try
    {
        const fs::path bundle (argv[1]);
        correctDsp (bundle / "dsp.ttl");
        correctUi (bundle / "ui.ttl");
        correctManifest (bundle / "manifest.ttl", argv[2]);
    }
    catch (const std::exception& e)
    {
        std::cerr << argv[0] << ": " << e.what() << "\n";
        return 1;
    }
    return 0;
}
