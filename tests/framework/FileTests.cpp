// What JUCE 7.0.5 does with files that the renderer and the application work around or rely on. Each test
// fails once a JUCE that behaves otherwise is in use: the workaround named in cmake/JuceVersion.cmake for it
// is then to be removed or changed, with the test.

#include "app/SettingsCleanup.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <string_view>

namespace
{
constexpr auto gone =
    "JUCE no longer behaves so: change or remove the workaround named in cmake/JuceVersion.cmake "
    "for this test, then this test.";
} // namespace

// The AIFF reader reads the 16-bit channel count as a signed number: 65 535 channels become 4 294 967 295,
// and the reader is made anyway. The renderer reads the count from the header itself first
// (headerChannelCount in tools/render/Render.cpp), so that it can name the file's real count.
TEST (JuceWorkaround, AiffReaderReadsItsChannelCountAsASignedNumber)
{
    juce::AiffAudioFormat aiff;
    juce::MemoryBlock bytes;
    {
        std::unique_ptr<juce::AudioFormatWriter> writer (
            aiff.createWriterFor (new juce::MemoryOutputStream (bytes, false), 44100.0, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        juce::AudioBuffer<float> silence (1, 16);
        silence.clear();
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (silence, 0, 16));
    }

    // The COMM chunk: its ID, its size, then the channel count, big-endian.
    const std::string_view view (static_cast<const char*> (bytes.getData()), bytes.getSize());
    const auto comm = view.find ("COMM");
    ASSERT_NE (comm, std::string_view::npos);
    bytes[comm + 8] = (char) 0xff;
    bytes[comm + 9] = (char) 0xff;

    std::unique_ptr<juce::AudioFormatReader> reader (
        aiff.createReaderFor (new juce::MemoryInputStream (bytes, false), true));
    ASSERT_NE (reader, nullptr) << gone;
    EXPECT_EQ (reader->numChannels, 0xffffffffu) << gone;
}

// The framework's PropertiesFile saves through a juce::TemporaryFile made for the settings file: one beside
// it, named after it, renamed over it. What a crash leaves of one is what removeStaleTemporarySettings
// (app/SettingsCleanup.*) recognises and removes.
TEST (JuceWorkaround, SettingsAreSavedThroughATemporaryFileNamedAfterThem)
{
    const juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory());
    const auto settings = folder.getFile().getChildFile ("Tallowbright.settings");

    // A save stopped before its rename, as a crash would stop it.
    const juce::TemporaryFile write (settings);
    const auto left = write.getFile();
    ASSERT_TRUE (left.replaceWithText ("<PROPERTIES/>"));
    ASSERT_TRUE (
        left.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (1.0)));

    EXPECT_EQ (removeStaleTemporarySettings (settings), 1) << left.getFileName() << ": " << gone;
    EXPECT_FALSE (left.existsAsFile());
}
