// Faults of JUCE 7.0.5 in what reads a saved state, each of which engine/StateText.* or the state
// restore works around. Each test expects the fault, so that it fails once a JUCE without it is in use:
// the workaround it names can then go, with the test and its entry in cmake/JuceVersion.cmake.

#include "engine/KestrelProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <string>
#include <thread>

namespace
{
constexpr auto gone = "JUCE no longer has this fault: remove the workaround named in cmake/JuceVersion.cmake "
                      "for this test, then this test.";

juce::MemoryBlock corpusEntry (const char* name)
{
    juce::MemoryBlock bytes;
    juce::File (TALLOWBRIGHT_FUZZ_CORPUS).getChildFile (name).loadFileAsData (bytes);
    return bytes;
}

std::string nested (int depth)
{
    std::string text = "<Parameters>";
    for (int i = 0; i < depth; ++i)
        text += "<a>";
    for (int i = 0; i < depth; ++i)
        text += "</a>";
    return text + "</Parameters>";
}

// Reads the document on a thread with a small stack, as a host's loader thread may have.
class ReaderThread : public juce::Thread
{
public:
    explicit ReaderThread (const std::string& textToRead)
        : juce::Thread ("xml reader", 512 * 1024)
        , text (textToRead)
    {
    }

    void run() override { juce::parseXML (juce::String::fromUTF8 (text.data(), (int) text.size())); }

private:
    std::string text;
};
} // namespace

// The reader recurses once per level of nesting, without a limit: a deep document overflows the stack of
// whatever thread loads it (maximumStateDepth in engine/StateText.h keeps such text from it).
TEST (JuceWorkaround, XmlReaderRecursesOncePerLevelUntilTheStackOverflows)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    const auto text = nested (200000);

    EXPECT_EXIT (
        {
            ReaderThread reader (text);
            reader.startThread();
            reader.waitForThreadToExit (-1);
        },
        testing::KilledBySignal (SIGSEGV), "")
        << gone;
}

// The reader steps through its text with the framework's UTF-8 pointer, which moves past a lead byte by
// as many bytes as the lead byte announces without looking at them: past the text's terminating zero when
// the text ends on one, and the reader reads on beyond its buffer (the UTF-8 check in engine/StateText.cpp).
TEST (JuceWorkaround, Utf8PointerStepsOverTheTerminatingZeroAfterALeadByte)
{
    const auto text = juce::String::fromUTF8 ("<Parameters>\xff", 13);
    const auto* const terminatingZero = text.toRawUTF8() + 13;
    ASSERT_EQ (*terminatingZero, 0);

    auto position = text.getCharPointer();
    for (int i = 0; i < 12; ++i)
        ++position;
    ASSERT_EQ (position.getAddress(), terminatingZero - 1);

    ++position;
    EXPECT_GT (position.getAddress(), terminatingZero) << gone;
}

// A processing instruction followed by text inside an element: the reader skips the instruction, sees text,
// goes back to before the instruction to read it, and round it goes for ever (the fuzzer's finding, read
// here through the framework's own state reader). The check in engine/StateText.cpp refuses such text.
TEST (JuceWorkaround, XmlReaderLoopsForeverOnAProcessingInstructionBeforeText)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    const auto bytes = corpusEntry ("processing-instruction-hang");
    ASSERT_GT (bytes.getSize(), 8u);
    constexpr int stillReading = 3;

    EXPECT_EXIT (
        {
            std::atomic<bool> returned{false};
            std::thread reader (
                [&]
                {
                    juce::AudioProcessor::getXmlFromBinary (bytes.getData(), (int) bytes.getSize());
                    returned = true;
                });
            reader.detach();
            // A reader that returns at all does so within microseconds on 1.5 KB of text.
            for (int i = 0; i < 100 && !returned; ++i)
                juce::Thread::sleep (50);
            std::_Exit (returned ? 0 : stillReading);
        },
        testing::ExitedWithCode (stillReading), "")
        << gone;
}

// The framework's number reader gathers an exponent in an int, which wraps on a long run of digits: a value
// far beyond double's range reads as 0, not as infinity (readStateNumber in engine/StateText.cpp reads the
// numbers of a state instead). The fuzzer's finding holds such a value.
TEST (JuceWorkaround, NumberReaderWrapsALongExponentAround)
{
    const auto bytes = corpusEntry ("long-exponent-overflow");
    const auto xml = juce::AudioProcessor::getXmlFromBinary (bytes.getData(), (int) bytes.getSize());
    ASSERT_NE (xml, nullptr);
    const auto* drive = xml->getChildByAttribute ("id", "DRIVE");
    ASSERT_NE (drive, nullptr);
    ASSERT_EQ (drive->getStringAttribute ("value"), "1e38146972600");

    EXPECT_EQ (drive->getDoubleAttribute ("value"), 0.0) << gone;
    EXPECT_EQ (std::strtod ("1e38146972600", nullptr), HUGE_VAL);
}

// Tag names are compared ignoring case, though XML's are case-sensitive (hasStateRootTag in
// engine/StateText.h compares exactly).
TEST (JuceWorkaround, XmlTagNamesMatchIgnoringCase)
{
    EXPECT_TRUE (juce::XmlElement ("Parameters").hasTagName ("parameters")) << gone;
}

// The tree's restore sets a parameter only when its raw value differs from the restored one, so a switch a
// host left between its steps stays there (0.3 reads as off, and the host reads 0.3 back). The processor's
// restore puts every parameter on its step afterwards (snapParametersToSteps).
TEST (JuceWorkaround, RestoredTreeLeavesAParameterBetweenItsSteps)
{
    KestrelProcessor processor;
    auto* bypass = processor.parameters.getParameter (ParamIDs::fetBypass);
    ASSERT_NE (bypass, nullptr);
    bypass->setValueNotifyingHost (0.3f);

    processor.parameters.replaceState (processor.parameters.copyState());

    EXPECT_FLOAT_EQ (bypass->getValue(), 0.3f) << gone;
}
