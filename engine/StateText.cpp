#include "engine/StateText.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

namespace
{
bool isXmlSpace (char c) noexcept
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The ASCII part of the reader's name characters; the names of a state are plain ASCII.
bool isNameChar (char c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == ':' || c == '.';
}

// Walks the text the way the framework's reader does, for the plain XML the framework writes, and counts
// the open elements: each one is a level of the reader's recursion. Whatever falls outside that subset
// is refused rather than guessed at, since a construct the two read differently could hide elements.
class StateTextScanner
{
public:
    explicit StateTextScanner (std::string_view textToScan)
        : text (textToScan)
    {
    }

    StateTextProblem scan()
    {
        skipSpace();

        // The leading XML declaration is the only processing instruction a saved state has.
        if (startsWith ("<?") && !skipPast ("?>"))
            return StateTextProblem::none;

        for (int depth = 0;;)
        {
            // Text up to the next tag. An end before the root is closed is for the reader to refuse.
            if (!skipTextUntil ('<'))
                return StateTextProblem::notPlainXml;

            if (pos >= text.size())
                return StateTextProblem::none;

            if (startsWith ("<!--"))
            {
                if (!skipPast ("-->"))
                    return StateTextProblem::none;
            }
            else if (startsWith ("<![CDATA[") && depth > 0)
            {
                if (!skipPast ("]]>"))
                    return StateTextProblem::none;
            }
            else if (startsWith ("<!") || startsWith ("<?"))
            {
                return StateTextProblem::notPlainXml;
            }
            else if (startsWith ("</"))
            {
                // The reader closes the innermost element at any end tag, and stops after the root.
                if (--depth <= 0 || !skipPast (">"))
                    return StateTextProblem::none;
            }
            else
            {
                const auto tag = readStartTag();

                if (tag == Tag::invalid)
                    return StateTextProblem::notPlainXml;

                if (tag == Tag::unfinished || (tag == Tag::empty && depth == 0))
                    return StateTextProblem::none;

                if (tag == Tag::open && ++depth > maximumStateDepth)
                    return StateTextProblem::nestedTooDeep;
            }
        }
    }

private:
    enum class Tag
    {
        open,
        empty,
        unfinished,
        invalid
    };

    bool startsWith (std::string_view prefix) const { return text.substr (pos, prefix.size()) == prefix; }

    bool skipPast (std::string_view end)
    {
        const auto found = text.find (end, pos);
        pos = found == std::string_view::npos ? text.size() : found + end.size();
        return found != std::string_view::npos;
    }

    void skipSpace()
    {
        while (pos < text.size() && isXmlSpace (text[pos]))
            ++pos;
    }

    void skipName()
    {
        while (pos < text.size() && isNameChar (text[pos]))
            ++pos;
    }

    // At '&': the five named references or a numeric one, which expand to one character each. The reader
    // would expand anything else from a document type declaration or jump to the next ';' in the text.
    // Character data up to `stop` (or the end), each reference in it one the reader knows; false at one
    // it does not.
    bool skipTextUntil (char stop)
    {
        while (pos < text.size() && text[pos] != stop)
            if (text[pos] != '&')
                ++pos;
            else if (!skipReference())
                return false;
        return true;
    }

    bool skipReference()
    {
        for (const std::string_view name : {"&amp;", "&quot;", "&apos;", "&lt;", "&gt;"})
            if (startsWith (name))
            {
                pos += name.size();
                return true;
            }

        const bool hex = startsWith ("&#x");
        const size_t first = pos + (hex ? 3 : 2);

        if (!hex && !startsWith ("&#"))
            return false;

        size_t end = first;
        while (end < text.size() &&
               (hex ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) text[end]) >= 0
                    : (text[end] >= '0' && text[end] <= '9')))
            ++end;

        const size_t digits = end - first;

        if (digits == 0 || digits > (hex ? 8u : 12u) || end >= text.size() || text[end] != ';')
            return false;

        pos = end + 1;
        return true;
    }

    // At '<' of a start tag: the name, then attributes name="value" or name='value', then '>' or "/>".
    Tag readStartTag()
    {
        ++pos;

        if (pos >= text.size() || !isNameChar (text[pos]))
            return Tag::invalid;

        skipName();

        for (;;)
        {
            skipSpace();

            if (pos >= text.size())
                return Tag::unfinished;

            if (text[pos] == '>')
            {
                ++pos;
                return Tag::open;
            }

            if (startsWith ("/>"))
            {
                pos += 2;
                return Tag::empty;
            }

            if (!isNameChar (text[pos]))
                return Tag::invalid;

            skipName();
            skipSpace();

            if (pos >= text.size() || text[pos] != '=')
                return Tag::invalid;

            ++pos;
            skipSpace();

            if (pos >= text.size() || (text[pos] != '"' && text[pos] != '\''))
                return Tag::invalid;

            const char quote = text[pos++];

            if (!skipTextUntil (quote))
                return Tag::invalid;

            if (pos >= text.size())
                return Tag::unfinished;

            ++pos;
        }
    }

    std::string_view text;
    size_t pos = 0;
};
} // namespace

StateTextProblem checkStateText (const char* text, size_t numBytes)
{
    if (text == nullptr || numBytes == 0)
        return StateTextProblem::notPlainXml;

    // Text beyond the limit is not even looked at: the first zero ends the text for the reader.
    const std::string_view view (text, strnlen (text, std::min (numBytes, maximumStateTextBytes + 1)));

    if (view.size() > maximumStateTextBytes)
        return StateTextProblem::tooLarge;

    if (!juce::CharPointer_UTF8::isValidString (view.data(), (int) view.size()))
        return StateTextProblem::notUtf8;

    return StateTextScanner (view).scan();
}

juce::String describeStateTextProblem (StateTextProblem problem)
{
    switch (problem)
    {
        case StateTextProblem::none:
            break;
        case StateTextProblem::tooLarge:
            return "its text is larger than " + juce::String (maximumStateTextBytes / 1024) +
                   " KB, far more than any saved state; is it the right file?";
        case StateTextProblem::nestedTooDeep:
            return "its XML nests deeper than " + juce::String (maximumStateDepth) +
                   " levels (a saved state nests 4), which could crash the program reading it.";
        case StateTextProblem::notUtf8:
            return "its text is not UTF-8.";
        case StateTextProblem::notPlainXml:
            return "it is not the plain XML a saved state is (it holds a document type, "
                   "a processing instruction, an unquoted attribute or an unknown entity).";
    }

    return {};
}

std::optional<std::string_view> binaryStateText (const void* data, size_t numBytes)
{
    // The wrapper's layout: magic number, text length, text.
    constexpr juce::uint32 magicNumber = 0x21324356;
    constexpr size_t headerBytes = 8;

    if (data == nullptr || numBytes <= headerBytes || juce::ByteOrder::littleEndianInt (data) != magicNumber)
        return std::nullopt;

    const auto textLength = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));

    if (textLength <= 0)
        return std::nullopt;

    return std::string_view (static_cast<const char*> (data) + headerBytes,
                             std::min (numBytes - headerBytes, (size_t) textLength));
}

double readStateNumber (const juce::String& text)
{
    const auto utf8 = text.toStdString();
    std::string_view rest (utf8);
    rest.remove_prefix (std::min (rest.size(), rest.find_first_not_of (" \t\r\n")));

    const bool negative = !rest.empty() && rest.front() == '-';
    if (!rest.empty() && (rest.front() == '-' || rest.front() == '+'))
        rest.remove_prefix (1);

    double number = 0.0;
    const auto [end, error] = std::from_chars (rest.data(), rest.data() + rest.size(), number);
    if (error == std::errc::result_out_of_range)
        number = std::numeric_limits<double>::infinity();
    else if (error != std::errc())
        number = 0.0;

    return negative ? -number : number;
}

std::unique_ptr<juce::XmlElement> readStateXmlFromBinary (const void* data, int sizeInBytes)
{
    if (sizeInBytes <= 0)
        return nullptr;

    const auto text = binaryStateText (data, (size_t) sizeInBytes);

    if (!text.has_value() || !isReadableStateText (text->data(), text->size()))
        return nullptr;

    return juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);
}
