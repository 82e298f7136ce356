/*
 * Corrects the generated Turtle texts of an LV2 plug-in's description by pattern and string edits,
 * leaving the rest of each text as it was. The dsp text is cut into statements, its parameter and
 * plug-in statements are rewritten, and the pieces are joined again. The ui text loses two list
 * entries, and the manifest gains a declaration of the program property. A text that lacks an
 * expected form raises an exception naming its file, so a changed generator does not slip through
 * uncorrected.
 */
#include "lv2/Description.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <regex>
#include <stdexcept>
#include <vector>

namespace lv2
{
namespace
{
// Gives messages such as "dsp.ttl: no lv2:Parameter found". It never returns, so code after a
// failed check can rely on the check.
[[noreturn]] void fail (const char* file, const std::string& what)
{
    throw std::runtime_error (std::string (file) + ": " + what);
}

// The text cut after each '.' that ends a Turtle statement (outside strings, IRIs and brackets, and
// followed by white space), each piece with the white space before it; joined they give the text back.
std::vector<std::string> statements (const std::string& text)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    int depth = 0;
    bool inString = false, inIri = false;

    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];

        // The string state is tested first, then the IRI state: a '<' or '.' inside quotes is
        // plain text, and so is a quote inside an IRI.
        if (inString)
        {
            // Skips the escaped character, so that \" does not end the string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        }
        else if (inIri)
            inIri = c != '>';
        else if (c == '"')
            inString = true;
        else if (c == '<')
            inIri = true;
        else if (c == '[' || c == '(')
            ++depth;
        else if (c == ']' || c == ')')
            --depth;
        else if (c == '.' && depth == 0 &&
                 (i + 1 == text.size() || std::isspace ((unsigned char) text[i + 1])))
        {
            // The dot stays with the statement it ends. One followed by a digit, as in 1.5, does
            // not cut.
            pieces.push_back (text.substr (start, i + 1 - start));
            start = i + 1;
        }
    }

    // What follows the last dot, often just a line break and possibly empty, is kept so that
    // joining loses nothing.
    pieces.push_back (text.substr (start));
    return pieces;
}

std::string joined (const std::vector<std::string>& pieces)
{
    std::string text;

    for (const auto& piece : pieces)
        text += piece;

    return text;
}

// Takes the first number that follows the predicate, so "lv2:minimum -60.0 ;" gives -60.
double numberAfter (const std::string& statement, const std::string& predicate)
{
    std::smatch match;

    if (!std::regex_search (statement, match, std::regex (predicate + R"(\s+([-+0-9.eE]+))")))
        fail ("dsp.ttl", "a parameter with scale points has no " + predicate);

    return std::stod (match[1].str());
}

std::string formatNumber (double value)
{
    // Absorbs the rounding of normalised values: 0.333333 in a range of 0 to 3 comes to 0.999999
    // and is written as 1.
    if (std::abs (value - std::round (value)) < 1.0e-4)
        return std::to_string ((long long) std::llround (value));

    char text[32];
    std::snprintf (text, sizeof (text), "%.9g", value);
    return text;
}

// One lv2:Parameter statement: port properties dropped, scale points moved into the raw range.
std::string correctedParameter (const std::string& statement)
{
    // Takes the indent and the line break along, so no blank line remains. The match needs a
    // closing ';', so a list that ends the statement with '.' is not touched.
    auto result =
        std::regex_replace (statement, std::regex (R"([ \t]*lv2:portProperty\s[^;]*;[ \t]*\n?)"), "");

    if (result.find ("lv2:scalePoint") == std::string::npos)
        return result;

    // Read only once scale points are known to exist; a parameter without them may lack either
    // limit.
    const auto minimum = numberAfter (result, "lv2:minimum");
    const auto maximum = numberAfter (result, "lv2:maximum");
    const std::regex valuePattern (R"(rdf:value\s+([-+0-9.eE]+))");
    std::vector<double> values;

    for (std::sregex_iterator it (result.cbegin(), result.cend(), valuePattern), end; it != end; ++it)
        values.push_back (std::stod ((*it)[1].str()));

    // Listed from the lowest choice to the highest: in the range already when they end at its ends
    // (which in a range of 0 to 1 is also where normalised values end, and there both are the same).
    const auto tolerance = 1.0e-6 * std::max (1.0, maximum - minimum);

    // Both ends must match. In a range of 0 to 3, values from 0 to 1 agree at the front but not at
    // the back, so they are moved.
    if (values.empty() ||
        (std::abs (values.front() - minimum) < tolerance && std::abs (values.back() - maximum) < tolerance))
        return result;

    // Checked before anything is rewritten. Values 0, 1, 2 in a range of 0 to 3 miss the upper end
    // and also exceed 1, so neither reading fits.
    for (auto value : values)
        if (value < 0.0 || value > 1.0)
            fail ("dsp.ttl", "scale points that are neither normalised nor in the range from " +
                                 formatNumber (minimum) + " to " + formatNumber (maximum));

    std::string moved;
    auto last = result.cbegin();

    // Copies the text between matches and replaces the matches themselves. The iterators point
    // into result, which must not change during the loop.
    for (std::sregex_iterator it (result.cbegin(), result.cend(), valuePattern), end; it != end; ++it)
    {
        moved.append (last, (*it)[0].first);
        // In a range from -60 to 0, a normalised 0.5 becomes -30.
        moved += "rdf:value " + formatNumber (minimum + std::stod ((*it)[1].str()) * (maximum - minimum));
        last = (*it)[0].second;
    }

    moved.append (last, result.cend());
    return moved;
}

// The plug-in's types: its class, so that hosts file it under dynamics (lv2:CompressorPlugin is a kind of
// lv2:DynamicsPlugin), and doap:Project, both added beside lv2:Plugin.
std::string withDoapProject (const std::string& statement)
{
    std::smatch match;

    // Accepts lv2:Plugin either alone or followed by exactly the two added types, with the ';'
    // next.
    if (!std::regex_search (
            statement, match,
            std::regex (R"((\sa\s+lv2:Plugin)(\s*,\s*lv2:CompressorPlugin\s*,\s*doap:Project)?(\s*;))")))
        fail ("dsp.ttl", "the plug-in is typed other than lv2:Plugin alone");

    // The types are there already, and adding them again would list them twice.
    if (match[2].matched)
        return statement;

    return match.prefix().str() + match[1].str() + " , lv2:CompressorPlugin , doap:Project" + match[3].str() +
           match.suffix().str();
}

// Drops one object from the object list of the predicate (which must occur exactly once); a list without
// it stays as it is.
std::string withoutObject (const std::string& text, const std::string& predicate, const std::string& object,
                           const char* file)
{
    // White space is required on both sides, so a longer name containing the predicate does not
    // match.
    const std::regex pattern ("(^|\\s)" + predicate + "\\s");
    std::smatch match;

    if (!std::regex_search (text, match, pattern))
        fail (file, "no " + predicate + " list");

    // The edit below reaches the first list only; a second one would keep the object unnoticed.
    if (std::regex_search (match.suffix().first, text.cend(), pattern))
        fail (file, predicate + " more than once");

    // The list runs to the ';' or '.' that closes it; IRIs may hold dots.
    const auto listStart = (size_t) (match.position (0) + match.length (0));
    auto listEnd = listStart;

    // Stops on the closing character itself, or at the end of the text if there is none.
    for (bool inIri = false; listEnd < text.size(); ++listEnd)
    {
        const char c = text[listEnd];
        inIri = inIri ? c != '>' : c == '<';

        if (!inIri && (c == ';' || c == '.'))
            break;
    }

    std::vector<std::string> objects;

    for (size_t from = listStart;;)
    {
        const auto comma = text.find (',', from);
        // A comma past the list's end belongs to something later in the text, so the last object
        // ends at the list's end.
        const auto to = comma == std::string::npos || comma > listEnd ? listEnd : comma;
        objects.push_back (text.substr (from, to - from));

        if (to == listEnd)
            break;

        from = to + 1;
    }

    const auto trimmed = [] (const std::string& s)
    {
        const auto first = s.find_first_not_of (" \t\r\n");
        return first == std::string::npos ? std::string()
                                          : s.substr (first, s.find_last_not_of (" \t\r\n") + 1 - first);
    };

    for (size_t i = 0; i < objects.size(); ++i)
    {
        // Compared without surrounding white space, but stored with it, so the objects that stay
        // keep their layout.
        if (trimmed (objects[i]) != object)
            continue;

        // Turtle needs at least one object after a predicate.
        if (objects.size() == 1)
            fail (file, predicate + " would be left empty without " + object);

        objects.erase (objects.begin() + (std::ptrdiff_t) i);
        std::string list;

        // Only the commas have to be put back: removing b from " a , b " leaves " a ".
        for (size_t j = 0; j < objects.size(); ++j)
            list += (j > 0 ? "," : "") + objects[j];

        return text.substr (0, listStart) + list + text.substr (listEnd);
    }

    return text;
}

std::string trimmedStart (const std::string& s)
{
    const auto first = s.find_first_not_of (" \t\r\n");
    return first == std::string::npos ? std::string() : s.substr (first);
}
} // namespace

// Edits each matching statement in place and counts the matches. The counts turn a pattern that no
// longer fits the text into an error instead of an unchanged result.
std::string correctedDsp (const std::string& text)
{
    auto pieces = statements (text);
    // Pieces begin with the white space that preceded them, hence the leading \s*.
    const std::regex parameter (R"(^\s*plug:\S+\s+a\s+lv2:Parameter\s*[;.])");
    const std::regex plugin (R"(\sa\s+lv2:Plugin\b)");
    int parameters = 0, plugins = 0;

    for (auto& piece : pieces)
    {
        if (std::regex_search (piece, parameter))
        {
            piece = correctedParameter (piece);
            ++parameters;
        }
        else if (std::regex_search (piece, plugin))
        {
            piece = withDoapProject (piece);
            ++plugins;
        }
    }

    if (parameters == 0)
        fail ("dsp.ttl", "no lv2:Parameter found");

    if (plugins != 1)
        fail ("dsp.ttl", "expected one statement typed lv2:Plugin, found " + std::to_string (plugins));

    return joined (pieces);
}

// Each predicate must occur exactly once in the text, or withoutObject throws; the object itself
// may already be gone.
std::string correctedUi (const std::string& text)
{
    const auto withoutResize = withoutObject (text, "lv2:extensionData", "ui:noUserResize", "ui.ttl");
    return withoutObject (withoutResize, "lv2:optionalFeature", "opts:interface", "ui.ttl");
}

// Makes sure the property that presets use for their program index is declared, and returns a
// manifest that already declares it without a second declaration.
std::string correctedManifest (const std::string& text, const std::string& pluginUri)
{
    const auto programKey = "<" + pluginUri + ":Program>";

    if (text.find (programKey) == std::string::npos)
        fail ("manifest.ttl", "no preset keyed by " + programKey);

    auto result = text;

    // The statement added below uses the rdf: prefix, and Turtle requires a prefix to be declared
    // before its use.
    if (!std::regex_search (result, std::regex (R"((^|\n)@prefix\s+rdf:\s)")))
    {
        const auto rdfs = result.find ("@prefix rdfs:");
        result.insert (rdfs == std::string::npos ? 0 : rdfs,
                       "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n");
    }

    const std::regex property (R"(\s+a\s+rdf:Property\b)");

    for (const auto& piece : statements (result))
    {
        const auto statement = trimmedStart (piece);

        // Only a statement with the key as its subject counts. Presets use the same key as a
        // predicate, which does not declare it.
        if (statement.rfind (programKey, 0) == 0 &&
            std::regex_search (statement.cbegin() + (std::ptrdiff_t) programKey.size(), statement.cend(),
                               property))
            return result;
    }

    return result + programKey +
           "\n"
           "\ta rdf:Property ;\n"
           "\trdfs:label \"program\" ;\n"
           "\trdfs:comment \"Index of the program a preset selects.\" .\n";
}

// An empty ui text is passed on as it is, since correctedUi would throw for its missing lists. The
// other two texts are required, and an empty one throws.
Description corrected (const Description& generated, const std::string& pluginUri)
{
    return {.dsp = correctedDsp (generated.dsp),
            .ui = generated.ui.empty() ? generated.ui : correctedUi (generated.ui),
            .manifest = correctedManifest (generated.manifest, pluginUri)};
}
} // namespace lv2
