#pragma once

#include <juce_core/juce_core.h>

// Guards in front of the framework's XML reader for state text from outside (hosts' projects, files).
// The reader can step past the end of text that is not valid UTF-8, and it loops forever on a
// processing instruction followed by text inside an element. Saved states never contain either: only
// the leading XML declaration uses "<?".
bool isReadableStateText (const char* text, size_t numBytes);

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
