#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string_view>

// Guards in front of JUCE 7.0.5's XML reader for state text from outside (hosts' projects, files), each
// fault expected by its test in tests/framework/StateReadingTests.cpp (cmake/JuceVersion.cmake lists them).
// The reader recurses once per level of nesting, so a deep enough document overflows the stack of
// whatever loads it; it can step past the end of text that is not valid UTF-8; and it loops forever on a
// processing instruction followed by text inside an element. A saved state nests four elements deep
// (Parameters > OtherCompareSlot > Parameters > PARAM) and takes a few kilobytes; the limits leave wide
// margins above both and stay far below what a host's thread can take.
inline constexpr int maximumStateDepth = 32;
inline constexpr size_t maximumStateTextBytes = 1024 * 1024;

// The framework's binary wrapper around the text: magic number and text length before it, a zero after.
inline constexpr size_t stateWrapperBytes = 9;

enum class StateTextProblem
{
    none,
    tooLarge,
    nestedTooDeep,
    notUtf8,
    // Anything outside the plain XML the framework writes (declarations, processing instructions after
    // the leading one, unquoted attributes, unknown entities), where the reader and this check could
    // disagree on where an element starts.
    notPlainXml,
};

// Checks the text before any parser sees it, in one pass over the bytes up to the first zero.
StateTextProblem checkStateText (const char* text, size_t numBytes);

inline bool isReadableStateText (const char* text, size_t numBytes)
{
    return checkStateText (text, numBytes) == StateTextProblem::none;
}

// What is wrong with the text, as the end of a sentence that starts with the file's name.
juce::String describeStateTextProblem (StateTextProblem problem);

// The text inside the framework's binary XML wrapper, limited to the bytes present; none when the data is
// not in that wrapper.
std::optional<std::string_view> binaryStateText (const void* data, size_t numBytes);

// The framework's binary XML wrapper read through those guards; nullptr for anything else.
std::unique_ptr<juce::XmlElement> readStateXmlFromBinary (const void* data, int sizeInBytes);

// A number in state text, read as the framework reads one (blanks, an optional sign, then the longest
// decimal prefix; no digits read as 0), without its reader's int overflow on long runs of digits. Out
// of double's range reads as infinity.
double readStateNumber (const juce::String& text);

// Tag names are case-sensitive in XML; the framework's hasTagName is not. A "parameters" document would
// otherwise load and then rename the tree's type, and with it the root of every later save.
inline bool hasStateRootTag (const juce::XmlElement& xml, const juce::Identifier& type)
{
    return xml.getTagName() == type.toString();
}
