// End-to-end tests of tallowbright-render: they run the built program on small generated files
// and compare what it writes with the same processing done in-process.

#include "tests/support/ScratchDataHome.h"
#include "tests/support/SignalKit.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
const juce::File program{TALLOWBRIGHT_RENDER_PATH};

// What a folder holds, sorted; hidden files included, since the renderer's temporary files are.
juce::StringArray fileNamesIn (const juce::File& folder)
{
    juce::StringArray names;

    for (const auto& entry :
         juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        names.add (entry.getFile().getFileName());

    names.sort (false);
    return names;
}

// A folder of its own per test, removed with everything in it.
struct ScratchFolder
{
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("tallowbright-render-test", "", false);

    ScratchFolder() { folder.createDirectory(); }
    ~ScratchFolder() { folder.deleteRecursively(); }

    juce::File operator/ (const char* name) const { return folder.getChildFile (name); }

    juce::StringArray fileNames() const { return fileNamesIn (folder); }
};

struct RunResult
{
    int exitCode = -1;
    juce::String output; // stdout and stderr together
};

// Runs a command to its end (two minutes at most), its output and exit code kept.
RunResult runCommand (const juce::StringArray& command)
{
    juce::ChildProcess child;
    RunResult result;

    if (!child.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return result;

    result.output = child.readAllProcessOutput();
    child.waitForProcessToFinish (120000);
    result.exitCode = (int) child.getExitCode();
    return result;
}

RunResult runRenderer (const juce::StringArray& arguments)
{
    juce::StringArray command{program.getFullPathName()};
    command.addArray (arguments);
    return runCommand (command);
}

// Starts the renderer without waiting for it, its stderr discarded; -1 if it could not be started.
pid_t startRenderer (const juce::StringArray& arguments)
{
    std::vector<std::string> words{program.getFullPathName().toStdString()};

    for (const auto& argument : arguments)
        words.push_back (argument.toStdString());

    std::vector<char*> argv;

    for (auto& word : words)
        argv.push_back (word.data());

    argv.push_back (nullptr);

    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init (&quiet);
    posix_spawn_file_actions_addopen (&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn (&pid, argv[0], &quiet, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&quiet);
    return spawned == 0 ? pid : -1;
}

// The exit code of a started renderer once it ends; -1 if it did not end by exiting.
int exitCodeOf (pid_t pid)
{
    int status = 0;
    return waitpid (pid, &status, 0) == pid && WIFEXITED (status) ? WEXITSTATUS (status) : -1;
}

// Polls a condition for up to 30 s.
bool waitUntil (const std::function<bool()>& condition)
{
    const auto deadline = juce::Time::getMillisecondCounter() + 30000;

    while (!condition() && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (1);

    return condition();
}

juce::AudioFormatManager& formats()
{
    static juce::AudioFormatManager manager;

    if (manager.getNumKnownFormats() == 0)
        manager.registerBasicFormats();

    return manager;
}

void writeAudio (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate,
                 int bits = 32)
{
    auto* format = formats().findFormatForFileExtension (file.getFileExtension());
    ASSERT_NE (format, nullptr);
    file.deleteFile();
    auto stream = file.createOutputStream();
    ASSERT_NE (stream, nullptr);
    std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (
        stream.get(), sampleRate, (unsigned int) audio.getNumChannels(), bits, {}, 0));
    ASSERT_NE (writer, nullptr);
    stream.release();
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
}

struct AudioFile
{
    juce::AudioBuffer<float> audio;
    double sampleRate = 0.0;
    int bits = 0;
    bool floatingPoint = false;
    juce::String formatName;
};

std::optional<AudioFile> readAudio (const juce::File& file)
{
    // By content, not by extension: an OUTPUT may have none.
    std::unique_ptr<juce::AudioFormatReader> reader (formats().createReaderFor (file.createInputStream()));

    if (reader == nullptr)
        return std::nullopt;

    AudioFile result;
    result.audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&result.audio, 0, (int) reader->lengthInSamples, 0, true, true);
    result.sampleRate = reader->sampleRate;
    result.bits = (int) reader->bitsPerSample;
    result.floatingPoint = reader->usesFloatingPointData;
    result.formatName = reader->getFormatName();
    return result;
}

// Band-limited noise plus a tone, different on each channel so the width stages have a side signal.
juce::AudioBuffer<float> makeSignal (int channels, int length, double sampleRate)
{
    juce::AudioBuffer<float> signal (channels, length);
    juce::Random random (1234);

    for (int c = 0; c < channels; ++c)
    {
        float lowpass[3]{};
        auto* data = signal.getWritePointer (c);

        for (int i = 0; i < length; ++i)
        {
            float x = random.nextFloat() * 2.0f - 1.0f;

            for (auto& state : lowpass)
                x = state += 0.3f * (x - state);

            data[i] =
                0.8f * x + 0.3f * (float) std::sin (2.0 * test::pi * (220.0 + 110.0 * c) * i / sampleRate);
        }
    }

    return signal;
}

struct Setting
{
    const char* id;
    const char* value;
};

juce::StringArray setArguments (const std::vector<Setting>& settings)
{
    juce::StringArray arguments;

    for (const auto& s : settings)
        arguments.addArray ({"--set", juce::String (s.id) + "=" + s.value});

    return arguments;
}

void applyInProcess (KestrelProcessor& processor, const std::vector<Setting>& settings)
{
    for (const auto& s : settings)
        test::setRaw (processor, s.id, juce::String (s.value).getFloatValue());
}

// What the renderer should produce: the processor run by hand in host blocks, with the
// oversampler's latency dropped from the start and flushed from the tail.
juce::AudioBuffer<float> renderInProcess (const juce::AudioBuffer<float>& input, double sampleRate,
                                          const std::vector<Setting>& settings, bool nonRealtime = true,
                                          int blockSize = 512)
{
    test::ProcessorFixture f;
    applyInProcess (*f.processor, settings);
    f.prepare (sampleRate, blockSize, input.getNumChannels(), nonRealtime);

    const int latency = f.processor->getLatencySamples();
    const int length = input.getNumSamples();
    juce::AudioBuffer<float> padded (input.getNumChannels(), length + latency);
    padded.clear();

    for (int c = 0; c < input.getNumChannels(); ++c)
        padded.copyFrom (c, 0, input, c, 0, length);

    f.processInBlocks (padded, blockSize);

    juce::AudioBuffer<float> result (input.getNumChannels(), length);

    for (int c = 0; c < input.getNumChannels(); ++c)
        result.copyFrom (c, 0, padded, c, latency, length);

    return result;
}

// Largest difference between two buffers of the same shape; infinity when the shapes differ.
float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return std::numeric_limits<float>::infinity();

    float difference = 0.0f;

    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            difference = std::max (difference, std::abs (a.getSample (c, i) - b.getSample (c, i)));

    return difference;
}

// The lag (output behind input, in samples) at which the two signals line up best.
int bestLag (const float* input, const float* output, int length, int maxLag)
{
    int best = 0;
    double bestCorrelation = -1.0e30;

    for (int lag = -maxLag; lag <= maxLag; ++lag)
    {
        double sum = 0.0;

        for (int i = maxLag; i < length - maxLag; ++i)
            sum += (double) input[i] * output[i + lag];

        if (sum > bestCorrelation)
        {
            bestCorrelation = sum;
            best = lag;
        }
    }

    return best;
}

// Settings that move every part of the chain away from neutral, including the stage order.
const std::vector<Setting> engagedSettings = {
    {"INPUT", "-6"},      {"DRIVE", "50"},        {"FET_RATIO", "4"},     {"FET_INPUT", "6"},
    {"OPTO_PEAK", "60"},  {"WIDTH", "30"},        {"FINAL_WIDTH", "-20"}, {"ZEL_GLUE", "40"},
    {"ZEL_PUSH", "25"},   {"VOL_MATCH", "0"},     {"MIX", "80"},          {"LIMIT_ON", "1"},
    {"LIMIT_CEIL", "-3"}, {"ROUTING_STATE", "0"},
};
} // namespace

TEST (Renderer, DefaultRenderKeepsRateChannelsAndLengthAndMatchesTheProcessor)
{
    ScratchFolder scratch;
    const auto input = scratch / "in.wav";
    const auto output = scratch / "out.wav";
    // An odd length, so the last block is a short one; a 24-bit input, so reading converts.
    writeAudio (input, makeSignal (2, 48000 + 333, 48000.0), 48000.0, 24);
    const auto inputBytes = input.loadFileAsString();

    const auto run = runRenderer ({input.getFullPathName(), output.getFullPathName()});
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("real time")) << run.output;

    const auto written = readAudio (output);
    ASSERT_TRUE (written.has_value());
    EXPECT_EQ (written->formatName, "WAV file");
    EXPECT_TRUE (written->floatingPoint);
    EXPECT_EQ (written->bits, 32);
    EXPECT_EQ (written->sampleRate, 48000.0);

    const auto source = readAudio (input);
    EXPECT_EQ (maxDifference (written->audio, renderInProcess (source->audio, 48000.0, {})), 0.0f);
    EXPECT_EQ (input.loadFileAsString(), inputBytes);
    EXPECT_EQ (scratch.fileNames(), juce::StringArray ({"in.wav", "out.wav"}));
}

// --set, --state (binary and XML) and --set after --state must all mean exactly what the same
// settings mean to the processor in a host.
TEST (Renderer, SetAndStateGiveTheOutputOfTheSameSettingsMadeInProcess)
{
    ScratchFolder scratch;
    const auto input = scratch / "in.wav";
    writeAudio (input, makeSignal (2, 30000, 44100.0), 44100.0);
    const auto expected = renderInProcess (readAudio (input)->audio, 44100.0, engagedSettings);

    KestrelProcessor configured;
    applyInProcess (configured, engagedSettings);
    juce::MemoryBlock binaryState;
    configured.getStateInformation (binaryState);
    (scratch / "state.bin").replaceWithData (binaryState.getData(), binaryState.getSize());
    configured.parameters.copyState().createXml()->writeTo (scratch / "state.xml");

    // A state that differs in a few values, which --set then puts right; choices and switches by name.
    KestrelProcessor other;
    applyInProcess (other, engagedSettings);
    applyInProcess (other, {{"DRIVE", "5"}, {"FET_RATIO", "1"}, {"LIMIT_ON", "0"}});
    juce::MemoryBlock otherState;
    other.getStateInformation (otherState);
    (scratch / "other.bin").replaceWithData (otherState.getData(), otherState.getSize());

    struct Case
    {
        const char* what;
        juce::StringArray arguments;
    };
    const Case cases[] = {
        {"--set", setArguments (engagedSettings)},
        {"--state binary", {"--state", (scratch / "state.bin").getFullPathName()}},
        {"--state XML", {"--state", (scratch / "state.xml").getFullPathName()}},
        {"--state then --set",
         {"--state", (scratch / "other.bin").getFullPathName(), "--set", "DRIVE=50", "--set", "FET_RATIO=All",
          "--set=LIMIT_ON=on"}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto output = scratch / "out.wav";
        juce::StringArray arguments{input.getFullPathName(), output.getFullPathName(), "--force"};
        arguments.addArray (c.arguments);

        const auto run = runRenderer (arguments);
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_EQ (maxDifference (readAudio (output)->audio, expected), 0.0f);
    }

    // The settings must really change the sound, or the comparisons above prove nothing.
    EXPECT_GT (maxDifference (readAudio (input)->audio, expected), 0.1f);
}

TEST (Renderer, SavedStateRestoresTheSameParametersInTheProcessor)
{
    ScratchFolder scratch;
    const auto saved = scratch / "saved.state";
    auto arguments = setArguments (engagedSettings);
    arguments.addArray ({"--save-state", saved.getFullPathName()});

    const auto run = runRenderer (arguments);
    ASSERT_EQ (run.exitCode, 0) << run.output;

    juce::MemoryBlock bytes;
    ASSERT_TRUE (saved.loadFileAsData (bytes));
    KestrelProcessor restored, expected;
    restored.setStateInformation (bytes.getData(), (int) bytes.getSize());
    applyInProcess (expected, engagedSettings);

    for (auto* parameter : expected.getParameters())
    {
        const auto id = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter)->paramID;
        EXPECT_EQ (test::getRaw (restored, id.toRawUTF8()), test::getRaw (expected, id.toRawUTF8())) << id;
    }

    // An existing state file is kept unless --force is given.
    EXPECT_EQ (runRenderer (arguments).exitCode, 2);
    arguments.add ("--force");
    EXPECT_EQ (runRenderer (arguments).exitCode, 0);
}

// With "Render HQ" the output must equal the oversampled processing with its latency removed,
// and line up with the input; without compensation it trails by exactly the reported latency.
TEST (Renderer, RenderHqOutputIsAlignedWithTheInput)
{
    ScratchFolder scratch;
    const auto input = scratch / "in.wav";
    const int length = 24000;
    writeAudio (input, makeSignal (2, length, 48000.0), 48000.0);
    const auto source = readAudio (input)->audio;

    // Dry mix at unity gain: the output is the input through the up- and down-sampling filters.
    const std::vector<Setting> hq = {{"OS_RENDER", "1"}, {"MIX", "0"}, {"VOL_MATCH", "0"}};

    test::ProcessorFixture probe;
    applyInProcess (*probe.processor, hq);
    probe.prepare (48000.0, 512, 2, true);
    const int latency = probe.processor->getLatencySamples();
    ASSERT_GT (latency, 0);

    struct Case
    {
        const char* what;
        juce::StringArray extra;
        int expectedLag;
        bool compareWithInProcess;
    };
    const Case cases[] = {
        {"offline, compensated", {}, 0, true},
        {"offline, latency kept", {"--no-latency-compensation"}, latency, false},
        {"real time: no oversampling, no latency", {"--realtime"}, 0, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto output = scratch / "out.wav";
        auto arguments = setArguments (hq);
        arguments.addArray ({input.getFullPathName(), output.getFullPathName(), "--force"});
        arguments.addArray (c.extra);

        const auto run = runRenderer (arguments);
        ASSERT_EQ (run.exitCode, 0) << run.output;
        const auto written = readAudio (output)->audio;
        ASSERT_EQ (written.getNumSamples(), length);

        for (int channel = 0; channel < 2; ++channel)
            EXPECT_EQ (
                bestLag (source.getReadPointer (channel), written.getReadPointer (channel), length, 32),
                c.expectedLag);

        if (c.compareWithInProcess)
        {
            EXPECT_EQ (maxDifference (written, renderInProcess (source, 48000.0, hq)), 0.0f);
        }
    }
}

TEST (Renderer, MonoFilesRunOnTheMonoLayoutAndStayMono)
{
    ScratchFolder scratch;
    const auto input = scratch / "mono.wav";
    writeAudio (input, makeSignal (1, 22050 + 17, 22050.0), 22050.0);
    const auto source = readAudio (input)->audio;

    for (const bool hq : {false, true})
    {
        SCOPED_TRACE (hq ? "Render HQ" : "plain");
        std::vector<Setting> settings = engagedSettings;
        settings.push_back ({"OS_RENDER", hq ? "1" : "0"});

        const auto output = scratch / "out.wav";
        auto arguments = setArguments (settings);
        arguments.addArray ({input.getFullPathName(), output.getFullPathName(), "--force"});
        const auto run = runRenderer (arguments);
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_TRUE (run.output.contains ("mono")) << run.output;

        const auto written = readAudio (output);
        EXPECT_EQ (written->audio.getNumChannels(), 1);
        EXPECT_EQ (written->sampleRate, 22050.0);
        EXPECT_EQ (maxDifference (written->audio, renderInProcess (source, 22050.0, settings)), 0.0f);
    }
}

// Every format of JUCE's basic set is read; the output format follows --format/--bits or the extension.
TEST (Renderer, ReadsAndWritesTheStandardFormats)
{
    ScratchFolder scratch;

    struct Case
    {
        const char* inputName;
        int inputBits;
        int channels;
        const char* outputName;
        juce::StringArray options;
        const char* expectedFormat;
        int expectedBits; // 0: not checked (Ogg Vorbis has no sample size)
    };
    const Case cases[] = {
        {"a.wav", 16, 2, "a-out.wav", {}, "WAV file", 32},
        {"b.aiff", 24, 2, "b-out.aiff", {}, "AIFF file", 24},
        {"c.flac", 24, 1, "c-out.flac", {"--bits", "16"}, "FLAC file", 16},
        {"d.ogg", 32, 2, "d-out", {"--format", "flac"}, "FLAC file", 24},
        {"e.wav", 24, 1, "e-out.ogg", {}, "Ogg-Vorbis file", 0},
        {"f.flac", 16, 2, "f-out.wav", {"--bits", "24"}, "WAV file", 24},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.inputName);
        const auto input = scratch / c.inputName;
        const auto output = scratch / c.outputName;
        writeAudio (input, makeSignal (c.channels, 44100, 44100.0), 44100.0, c.inputBits);
        const auto inputLength = readAudio (input)->audio.getNumSamples();

        juce::StringArray arguments{input.getFullPathName(), output.getFullPathName()};
        arguments.addArray (c.options);
        const auto run = runRenderer (arguments);
        ASSERT_EQ (run.exitCode, 0) << run.output;

        const auto written = readAudio (output);
        ASSERT_TRUE (written.has_value());
        EXPECT_EQ (written->formatName, c.expectedFormat);
        EXPECT_TRUE (c.expectedBits == 0 || written->bits == c.expectedBits) << written->bits;
        EXPECT_EQ (written->audio.getNumChannels(), c.channels);
        EXPECT_EQ (written->audio.getNumSamples(), inputLength);
        EXPECT_EQ (written->sampleRate, 44100.0);
    }
}

// Small files with damaged or absurd headers, made byte by byte, as a careless writer or an attacker would.
namespace hostile
{
void patch (const juce::File& file, juce::int64 offset, std::initializer_list<juce::uint8> bytes)
{
    juce::MemoryBlock data;
    ASSERT_TRUE (file.loadFileAsData (data));
    ASSERT_LE (offset + (juce::int64) bytes.size(), (juce::int64) data.getSize());
    std::copy (bytes.begin(), bytes.end(), static_cast<juce::uint8*> (data.getData()) + offset);
    ASSERT_TRUE (file.replaceWithData (data.getData(), data.getSize()));
}

juce::int64 offsetOf (const juce::File& file, const char* text)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    const std::string_view bytes (static_cast<const char*> (data.getData()), data.getSize());
    return (juce::int64) bytes.find (text);
}

// A WAV whose data chunk claims `bytes`.
void claimWavData (const juce::File& file, juce::uint32 bytes)
{
    const auto at = offsetOf (file, "data") + 4;
    patch (file, at,
           {(juce::uint8) bytes, (juce::uint8) (bytes >> 8), (juce::uint8) (bytes >> 16),
            (juce::uint8) (bytes >> 24)});
}

// A FLAC whose stream information claims 2^36 - 1 samples, the largest its field holds.
void claimLargestFlacLength (const juce::File& file)
{
    juce::MemoryBlock data;
    ASSERT_TRUE (file.loadFileAsData (data));
    const auto byte21 = static_cast<const juce::uint8*> (data.getData())[21];
    patch (file, 21, {(juce::uint8) (byte21 | 0x0f), 0xff, 0xff, 0xff, 0xff});
}

void writeBytes (const juce::File& file, const std::function<void (juce::MemoryOutputStream&)>& write)
{
    juce::MemoryOutputStream out;
    write (out);
    ASSERT_TRUE (file.replaceWithData (out.getData(), out.getDataSize()));
}

// WAVE_FORMAT_EXTENSIBLE with 255 channels of 16-bit PCM, every speaker bit set, and a short data chunk.
void writeWideWav (const juce::File& file)
{
    writeBytes (file,
                [] (juce::MemoryOutputStream& out)
                {
                    const int channels = 255, dataBytes = channels * 2 * 4;
                    out.write ("RIFF", 4);
                    out.writeInt (4 + 8 + 40 + 8 + dataBytes);
                    out.write ("WAVEfmt ", 8);
                    out.writeInt (40);
                    out.writeShort ((short) 0xfffe);
                    out.writeShort ((short) channels);
                    out.writeInt (44100);
                    out.writeInt (44100 * channels * 2);
                    out.writeShort ((short) (channels * 2));
                    out.writeShort (16);
                    out.writeShort (22);
                    out.writeShort (16);
                    out.writeInt ((int) 0xffffffff);
                    const juce::uint8 pcm[] = {1,    0, 0, 0,    0, 0,    0x10, 0,
                                               0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71};
                    out.write (pcm, sizeof (pcm));
                    out.write ("data", 4);
                    out.writeInt (dataBytes);
                    out.writeRepeatedByte (0, (size_t) dataBytes);
                });
}

// An AIFF whose COMM chunk claims 65 535 channels of 16-bit audio at 44.1 kHz.
void writeWideAiff (const juce::File& file)
{
    writeBytes (file,
                [] (juce::MemoryOutputStream& out)
                {
                    out.write ("FORM", 4);
                    out.writeIntBigEndian (4 + 26 + 16 + 8);
                    out.write ("AIFFCOMM", 8);
                    out.writeIntBigEndian (18);
                    out.writeShortBigEndian ((short) 0xffff);
                    out.writeIntBigEndian (1);
                    out.writeShortBigEndian (16);
                    const juce::uint8 rate44100[] = {0x40, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0};
                    out.write (rate44100, sizeof (rate44100));
                    out.write ("SSND", 4);
                    out.writeIntBigEndian (8 + 8);
                    out.writeRepeatedByte (0, 16);
                });
}

// Ogg pages carry a CRC-32 (polynomial 0x04c11db7, unreflected) over the page with its CRC field zero.
juce::uint32 oggCrc (const juce::uint8* data, size_t size)
{
    juce::uint32 crc = 0;

    for (size_t i = 0; i < size; ++i)
    {
        crc ^= (juce::uint32) data[i] << 24;

        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }

    return crc;
}

// An Ogg Vorbis file whose identification header gives `rate`, with the first page's CRC made good again.
void setOggRate (const juce::File& file, juce::uint32 rate)
{
    juce::MemoryBlock data;
    ASSERT_TRUE (file.loadFileAsData (data));
    auto* bytes = static_cast<juce::uint8*> (data.getData());
    const auto at = (size_t) offsetOf (file, "\x01vorbis") + 12;
    for (int k = 0; k < 4; ++k)
        bytes[at + (size_t) k] = (juce::uint8) (rate >> (8 * k));

    const size_t segments = bytes[26];
    size_t pageSize = 27 + segments;
    for (size_t k = 0; k < segments; ++k)
        pageSize += bytes[27 + k];

    std::fill (bytes + 22, bytes + 26, 0);
    const auto crc = oggCrc (bytes, pageSize);
    for (int k = 0; k < 4; ++k)
        bytes[22 + k] = (juce::uint8) (crc >> (8 * k));

    ASSERT_TRUE (file.replaceWithData (data.getData(), data.getSize()));
}

// The renderer under a limit on the size of any file it writes (10 MB), so a render that would write far
// more than its input holds fails at once instead of filling the disk.
RunResult runRendererWithWriteLimit (const juce::StringArray& arguments)
{
    const juce::String script = "ulimit -f 20000 && trap '' XFSZ && exec \"$0\" \"$@\"";
    juce::StringArray command{"/bin/sh", "-c", script, program.getFullPathName()};
    command.addArray (arguments);
    return runCommand (command);
}
} // namespace hostile

// A header that claims more audio than the file holds (a streaming writer's largest size, a file cut short,
// a FLAC count of 2^36 - 1) renders what the file holds, exactly as the undamaged file renders, with a note
// that names the file and both lengths; a batch counts such files.
TEST (Renderer, HeadersThatClaimMoreThanTheFileHoldsRenderWhatIsThere)
{
    ScratchFolder scratch;
    const int length = 15435; // 0.35 s at 44.1 kHz

    struct Case
    {
        const char* name;
        int bits;
        std::function<void (const juce::File&)> damage;
        const char* claim;
    };
    const Case cases[] = {
        {"streamed.wav", 32, [] (const juce::File& f) { hostile::claimWavData (f, 0xffffffffu); },
         "536870911"},
        {"cut-short.wav", 24, [] (const juce::File& f) { hostile::claimWavData (f, 20u * 44100u * 2u * 3u); },
         "882000"},
        {"streamed.flac", 16, hostile::claimLargestFlacLength, "4294967295"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto intact = scratch / "intact.wav";
        const auto damaged = scratch / c.name;
        writeAudio (damaged, makeSignal (2, length, 44100.0), 44100.0, c.bits);
        ASSERT_EQ (runRenderer ({damaged.getFullPathName(), intact.getFullPathName(), "--force"}).exitCode,
                   0);
        c.damage (damaged);

        const auto out = scratch / "out.wav";
        const auto run = hostile::runRendererWithWriteLimit (
            {damaged.getFullPathName(), out.getFullPathName(), "--force"});
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_TRUE (run.output.contains (damaged.getFullPathName() + ": its header claims " + c.claim +
                                          " samples but the file holds " + juce::String (length)))
            << run.output;
        EXPECT_EQ (out.loadFileAsString(), intact.loadFileAsString());
    }

    juce::StringArray batch{"--out-dir", (scratch / "batch").getFullPathName()};
    for (const auto& c : cases)
        batch.add ((scratch / c.name).getFullPathName());
    batch.add ((scratch / "intact.wav").getFullPathName());

    const auto run = hostile::runRendererWithWriteLimit (batch);
    EXPECT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("4 rendered, 0 failed, 3 shorter than their headers claim"))
        << run.output;
}

// Each mistake exits with its documented code and a message that names it; nothing is written
// and INPUT is left as it was.
TEST (Renderer, MistakesAreRefusedWithTheirExitCodeAndAMessage)
{
    ScratchFolder scratch;
    const auto input = scratch / "in.wav";
    writeAudio (input, makeSignal (2, 4800, 48000.0), 48000.0);
    juce::AudioBuffer<float> threeChannels (3, 100);
    threeChannels.clear();
    writeAudio (scratch / "surround.wav", threeChannels, 48000.0);
    (scratch / "notes.wav").replaceWithText ("not audio");
    writeAudio (scratch / "in.flac", makeSignal (2, 4800, 48000.0), 48000.0, 16);
    (scratch / "existing.wav").replaceWithText ("keep me");
    (scratch / "foreign.state").replaceWithData ("\x12\x34\x56\x78garbage", 11);
    (scratch / "other.xml").replaceWithText ("<Preset><PARAM id=\"DRIVE\" value=\"3\"/></Preset>");
    (scratch / "empty.state").create();
    writeAudio (scratch / "10hz.wav", makeSignal (2, 100, 10.0), 10.0);
    writeAudio (scratch / "50hz.wav", makeSignal (2, 100, 50.0), 50.0);
    writeAudio (scratch / "1mhz.wav", makeSignal (2, 100, 1.0e6), 1.0e6);
    writeAudio (scratch / "fast.ogg", makeSignal (2, 4410, 44100.0), 44100.0, 16);
    hostile::setOggRate (scratch / "fast.ogg", 0x80000000u);
    hostile::writeWideWav (scratch / "255.wav");
    hostile::writeWideAiff (scratch / "65535.aiff");
    (scratch / "deep.state")
        .replaceWithText ("<Parameters>" + juce::String::repeatedString ("<a>", 50000) +
                          juce::String::repeatedString ("</a>", 50000) + "</Parameters>");
    (scratch / "huge.state")
        .replaceWithText ("<Parameters>" +
                          juce::String::repeatedString ("<PARAM id=\"DRIVE\" value=\"1\"/>", 40000) +
                          "</Parameters>");

    const auto in = input.getFullPathName();
    const auto out = (scratch / "out.wav").getFullPathName();
    const auto path = [&scratch] (const char* name) { return (scratch / name).getFullPathName(); };
    const auto dir = path ("batch"); // never made: every batch mistake is found before anything is written

    struct Case
    {
        juce::StringArray arguments;
        int exitCode;
        const char* message;
        const char* notSaid = nullptr; // a far miss or a number suggests nothing
    };
    const Case cases[] = {
        {{}, 1, "Usage: tallowbright-render INPUT OUTPUT"},
        {{in}, 1, "No OUTPUT file given"},
        {{in, out, "--frobnicate"}, 1, "Unknown option '--frobnicate'"},
        {{in, out, "--forse"}, 1, "Did you mean --force"},
        {{in, out, "--set"}, 1, "--set needs a value"},
        {{in, out, "--set", "DRIVE"}, 1, "expected ID=VALUE"},
        {{in, out, "--set", "DRIVE=loud"}, 1, "\"loud\" is not a number; DRIVE takes a number from 0 to 100"},
        {{in, out, "--set", "DRIV=50"}, 1, "unknown parameter ID \"DRIV\". Did you mean DRIVE=50?"},
        {{in, out, "--set", "SAT_TYP=1"}, 1, "Did you mean SAT_TYPE=1? --list-params lists every ID"},
        {{in, out, "--set", "fet_ratio=2"}, 1, "Did you mean FET_RATIO=2?"},
        {{in, out, "--set", "SAT_TYPE=od"}, 1, "0 (Even) or 1 (Odd). Did you mean SAT_TYPE=Odd?"},
        {{in, out, "--set", "VOL_MATCH=of"}, 1, "Did you mean VOL_MATCH=off or VOL_MATCH=on?"},
        {{in, out, "--set", "VOL_MATCH=2"}, 1, "a switch, 0 (off) or 1 (on).", "Did you mean"},
        {{in, out, "--set", "FET_RATIO=al"}, 1, "(4:1, 8:1, 12:1, 20:1, All). Did you mean FET_RATIO=All?"},
        {{in, out, "--set", "FET_RATIO=12"}, 1, "Did you mean FET_RATIO=12:1?"},
        {{in, out, "--set", "ROUTING_STATE=Sat>FET>Opto>PreW>Post"},
         1,
         "Did you mean 'ROUTING_STATE=Sat>FET>Opto>PreW>PostW'?"},
        {{in, out, "--set", "ROUTING_STATE=Opto"},
         1,
         "or its name (Sat>FET>Opto>PreW>PostW,",
         "Did you mean"},
        {{in, out, "--set", "DRIVE=150"}, 1, "150 is outside the range of DRIVE, which is from 0 to 100"},
        {{in, out, "--set", "LIMIT_CEIL=3"}, 1, "from -24 to 0"},
        {{in, out, "--set", "FET_RATIO=5"}, 1, "a choice index from 0 to 4 (4:1, 8:1, 12:1, 20:1, All)"},
        {{in, out, "--set", "ROUTING_STATE=12.5"}, 1, "a choice index from 0 to 119"},
        {{in, out, "--set", "VOL_MATCH=0.5"}, 1, "a switch, 0 (off) or 1 (on)"},
        {{in, out, "--block", "0"}, 1, "from 1 to 65536"},
        {{in, out, "--format", "mp3"}, 1, "wav, aiff, flac and ogg"},
        {{in, path ("mix2.mp3")}, 1, "\".mp3\" is not a format this program writes. It writes WAV (.wav)"},
        {{in, out, "--set", "SAT_TYPE=maybe"}, 1, "a switch, 0 (Even) or 1 (Odd)", "Did you mean"},
        {{in, path ("out.aiff"), "--bits", "32"}, 1, "AIFF files take 8, 16 or 24 bits"},
        {{path ("missing.wav"), out}, 2, "missing.wav: no such file"},
        {{path ("notes.wav"), out}, 2, "is not an audio file this program can read"},
        {{path ("surround.wav"), out}, 2, "has 3 channels; only mono and stereo"},
        {{path ("255.wav"), out}, 2, "255.wav has 255 channels; only mono and stereo"},
        {{path ("65535.aiff"), out}, 2, "65535.aiff has 65535 channels; only mono and stereo"},
        {{path ("10hz.wav"), out},
         2,
         "10hz.wav has a sample rate of 10 Hz; this program processes 8000 to 768000 Hz"},
        {{path ("50hz.wav"), out}, 2, "50hz.wav has a sample rate of 50 Hz"},
        {{path ("1mhz.wav"), out}, 2, "1mhz.wav has a sample rate of 1000000 Hz"},
        {{path ("fast.ogg"), out}, 2, "fast.ogg has a sample rate of 2147483648 Hz"},
        {{in, in}, 2, "OUTPUT is the same file as INPUT"},
        {{in, path ("existing.wav")}, 2, "exists; add --force to overwrite it"},
        {{in, path ("no-such-folder/out.wav")}, 2, "does not exist"},
        {{in, out, "--state", path ("missing.state")}, 2, "missing.state: no such file"},
        {{in, out, "--state", path ("foreign.state")}, 2, "not a saved state"},
        {{in, out, "--state", path ("empty.state")}, 2, "empty.state: the file is empty"},
        {{in, out, "--state", path ("deep.state")},
         2,
         "deep.state: not read, since its XML nests deeper than 32"},
        {{"--state", path ("deep.state"), "--list-params"}, 2, "nests deeper than 32 levels"},
        {{in, out, "--state", path ("huge.state")}, 2, "huge.state: its text is larger than 1024 KB"},
        {{in, out, "--state", path ("other.xml")},
         2,
         "holds a <Preset> document, not a \"Parameters\" state"},
        {{in, out, "--save-state", in}, 2, "--save-state names INPUT or OUTPUT"},
        {{"--out-dir", dir}, 1, "give at least one INPUT"},
        {{"--out-dir", dir, in, path ("out.wav")}, 1, "With --out-dir every file is an INPUT"},
        {{"--out-dir", dir, in, in}, 1, "is given twice"},
        {{"--out-dir", dir, in, path ("in.flac"), "--format", "wav"}, 1, "would both be written to"},
        {{"--out-dir", scratch.folder.getFullPathName(), in}, 2, "would replace the INPUT"},
        {{"--out-dir", path ("existing.wav"), in}, 2, "is a file; give a folder"},
        {{"--out-dir", dir, in, "--set", "DRIVE=150"}, 1, "outside the range of DRIVE"},
        {{"--out-dir", dir, in, "--shard", "2"}, 1, "give K/N"},
        {{"--out-dir", dir, in, "--shard", "0/2"}, 1, "K counts the shares from 1, so it is from 1 to 2"},
        {{"--out-dir", dir, in, "--shard", "3/2"}, 1, "from 1 to 2"},
        {{"--out-dir", dir, in, "--jobs", "0"}, 1, "from 1 to 256"},
        {{in, out, "--jobs", "2"}, 1, "--jobs applies to a batch"},
        {{in, out, "--skip-existing"}, 1, "--skip-existing applies to a batch"},
        {{"--out-dir", dir, in, "--force", "--skip-existing"}, 1, "choose one"},
        {{"--out-dir", dir, in, "--snapshot", path ("x.png")}, 1, "--snapshot draws one picture"},
        {{"--out-dir", dir, in, "--report", path ("r.csv")}, 1, "add --loudness"},
        {{"--out-dir", dir, in, "--loudness", "--report", path ("existing.wav")}, 2, "exists; add --force"},
    };

    const auto inputBytes = input.loadFileAsString();
    const auto filesBefore = scratch.fileNames();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.joinIntoString (" "));
        const auto run = runRenderer (c.arguments);
        EXPECT_EQ (run.exitCode, c.exitCode) << run.output;
        EXPECT_TRUE (run.output.contains (c.message)) << run.output;

        if (c.notSaid != nullptr)
        {
            EXPECT_FALSE (run.output.contains (c.notSaid)) << run.output;
        }

        EXPECT_EQ (scratch.fileNames(), filesBefore);
    }

    EXPECT_EQ (input.loadFileAsString(), inputBytes);
    EXPECT_EQ ((scratch / "existing.wav").loadFileAsString(), "keep me");
}

// A switch the editor names takes its names too, in any case, as the same values as its numbers.
TEST (Renderer, SwitchesTakeTheNamesTheEditorGivesThem)
{
    ScratchFolder scratch;
    const auto input = scratch / "in.wav";
    writeAudio (input, makeSignal (2, 4800, 48000.0), 48000.0);
    const auto render = [&] (const char* setting, const char* name)
    {
        const auto output = scratch / name;
        const auto run = runRenderer ({input.getFullPathName(), output.getFullPathName(), "--set", setting,
                                       "--set", "DRIVE=80", "--quiet"});
        EXPECT_EQ (run.exitCode, 0) << setting << ": " << run.output;
        juce::MemoryBlock bytes;
        output.loadFileAsData (bytes);
        return bytes;
    };
    EXPECT_EQ (render ("SAT_TYPE=Odd", "odd.wav"), render ("SAT_TYPE=1", "one.wav"));
    EXPECT_EQ (render ("SAT_TYPE=even", "even.wav"), render ("SAT_TYPE=0", "zero.wav"));
    EXPECT_NE (render ("SAT_TYPE=ODD", "odd2.wav"), render ("SAT_TYPE=Even", "even2.wav"));
}

// Choices and switches take their names in any case, as the values of their numbers: the listing shows
// what each setting stored.
TEST (Renderer, NamesOfChoicesAndSwitchesAreTakenInAnyCase)
{
    const struct
    {
        const char* setting;
        const char* stored;
    } cases[] = {
        {"FET_RATIO=all", "4 (All)"},
        {"FET_RATIO=12:1", "2 (12:1)"},
        {"ROUTING_STATE=opto>PREW>fet>PostW>sat", "63 (Opto>PreW>FET>PostW>Sat)"},
        {"SAT_TYPE=oDD", "1 (Odd)"},
        {"VOL_MATCH=OFF", "0 (off)"},
        {"LIMIT_ON=Yes", "1 (on)"},
    };

    for (const auto& c : cases)
    {
        const juce::String setting (c.setting);
        const auto id = setting.upToFirstOccurrenceOf ("=", false, false);
        const auto run = runRenderer ({"--list-params", "--set", setting});
        ASSERT_EQ (run.exitCode, 0) << run.output;

        juce::String row;
        for (const auto& line : juce::StringArray::fromLines (run.output))
            if (line.startsWith (id + " "))
                row = line;

        EXPECT_TRUE (row.endsWith ("  " + juce::String (c.stored))) << setting << ": " << row;
    }
}

TEST (Renderer, ListsEveryParameterWithRangeDefaultAndChoices)
{
    const auto run = runRenderer ({"--list-params"});
    ASSERT_EQ (run.exitCode, 0) << run.output;

    KestrelProcessor processor;
    for (auto* parameter : processor.getParameters())
        EXPECT_TRUE (
            run.output.contains (dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter)->paramID));

    const auto lines = juce::StringArray::fromLines (run.output);
    auto row = [&lines] (const char* id)
    {
        for (const auto& line : lines)
            if (line.startsWith (juce::String (id) + " "))
                return line;
        return juce::String();
    };

    EXPECT_TRUE (row ("FET_SC_HPF").contains ("FET Sidechain HPF")) << row ("FET_SC_HPF");
    EXPECT_TRUE (row ("FET_SC_HPF").contains ("20 to 500, step 1")) << row ("FET_SC_HPF");
    EXPECT_TRUE (row ("VOL_MATCH").contains ("1 (on)")) << row ("VOL_MATCH");
    EXPECT_TRUE (row ("ROUTING_STATE").contains ("13 (Sat>PreW>FET>PostW>Opto)")) << row ("ROUTING_STATE");
    EXPECT_TRUE (run.output.contains ("4 = All"));
    EXPECT_TRUE (run.output.contains ("119 = PostW>PreW>Opto>FET>Sat"));

    // The unit column, read at the heading's place: the unit the raw value is in, blank for a scale.
    const auto unitColumn = lines[0].indexOf ("Unit");
    ASSERT_GT (unitColumn, 0) << lines[0];
    const std::pair<const char*, const char*> units[] = {
        {"INPUT", "dB"}, {"LIMIT_CEIL", "dB"}, {"FET_SC_HPF", "Hz"}, {"MIX", "%"},
        {"WIDTH", "%"},  {"DRIVE", ""},        {"FET_ATTACK", ""},   {"SAT_TYPE", ""},
    };
    for (const auto& [id, unit] : units)
        EXPECT_EQ (row (id).substring (unitColumn, unitColumn + 4).trim(), unit) << row (id);

    // The two scales that run backwards say so on the line under their row, and only they.
    const auto noteUnder = [&lines] (const char* id)
    {
        for (int i = 0; i + 1 < lines.size(); ++i)
            if (lines[i].startsWith (juce::String (id) + " "))
                return lines[i + 1].trim();
        return juce::String();
    };
    EXPECT_EQ (noteUnder ("FET_ATTACK"),
               "runs backwards: 1 is the slowest attack (0.8 ms), 7 the fastest (0.02 ms)");
    EXPECT_EQ (noteUnder ("FET_RELEASE"),
               "runs backwards: 1 is the slowest release (1.1 s), 7 the fastest (50 ms)");
    int notes = 0;
    for (const auto& line : lines)
        notes += line.contains ("runs backwards") ? 1 : 0;
    EXPECT_EQ (notes, 2);
    EXPECT_TRUE (row ("SAT_TYPE").contains ("0 (Even)")) << row ("SAT_TYPE");

    // With settings it shows the values they give.
    const auto withSettings = runRenderer ({"--list-params", "--set", "DRIVE=12.5"});
    EXPECT_TRUE (juce::StringArray::fromLines (withSettings.output)[2].contains ("12.5"))
        << withSettings.output;
}

// The framework looks for fonts in the folders JUCE_FONT_PATH names, when it is set, instead of those
// of fonts.conf: pointed at an empty folder it finds none, and at the system's fonts it finds them.
TEST (Renderer, SnapshotWithoutAFontFailsAndNamesThePackageToInstall)
{
    ScratchFolder scratch;
    const auto noFonts = scratch / "no-fonts";
    ASSERT_TRUE (noFonts.createDirectory());
    const auto png = scratch / "editor.png";

    const auto snapshotWithFontsIn = [&] (const juce::File& folder)
    {
        return runCommand ({"/usr/bin/env", "JUCE_FONT_PATH=" + folder.getFullPathName(),
                            program.getFullPathName(), "--snapshot", png.getFullPathName()});
    };

    const auto refused = snapshotWithFontsIn (noFonts);
    EXPECT_EQ (refused.exitCode, 2) << refused.output;
    EXPECT_TRUE (refused.output.contains ("found no font to draw the editor's text with")) << refused.output;
    EXPECT_TRUE (refused.output.contains ("sudo apt install fonts-dejavu-core")) << refused.output;
    EXPECT_FALSE (png.exists());

    const auto drawn = snapshotWithFontsIn (juce::File ("/usr/share/fonts"));
    EXPECT_EQ (drawn.exitCode, 0) << drawn.output;
    EXPECT_TRUE (png.existsAsFile());
}

// A render stopped by a signal removes its temporary file: no partial OUTPUT, and an OUTPUT
// that existed (with --force) keeps its old content.
TEST (Renderer, InterruptedRenderLeavesNoPartialOutput)
{
    ScratchFolder scratch;
    const auto input = scratch / "long.wav";
    const auto output = scratch / "out.wav";
    writeAudio (input, makeSignal (2, 48000 * 60, 48000.0), 48000.0);
    output.replaceWithText ("previous render");

    const auto pid = startRenderer ({input.getFullPathName(), output.getFullPathName(), "--force", "--quiet",
                                     "--block", "32", "--set", "OS_RENDER=1"});
    ASSERT_GT (pid, 0);

    // Wait until the render is under way, that is, until its temporary file exists.
    ASSERT_TRUE (waitUntil ([&scratch] { return scratch.fileNames().size() > 2; }))
        << "the render never started";
    ::kill (pid, SIGTERM);

    EXPECT_EQ (exitCodeOf (pid), 128 + SIGTERM);
    EXPECT_EQ (scratch.fileNames(), juce::StringArray ({"long.wav", "out.wav"}));
    EXPECT_EQ (output.loadFileAsString(), "previous render");
}

// A render whose writes fail part-way (here a file-size limit, as a full disk would) exits with 3
// and leaves neither a partial OUTPUT nor its temporary file; an existing OUTPUT keeps its content.
TEST (Renderer, RenderThatFailsWhileWritingLeavesNoPartialOutput)
{
    ScratchFolder scratch;
    const auto input = scratch / "in.wav";
    const auto output = scratch / "out.wav";
    writeAudio (input, makeSignal (2, 48000, 48000.0), 48000.0);
    output.replaceWithText ("previous render");

    // The limit (a few dozen kilobytes) applies to the renderer only; with SIGXFSZ ignored its
    // writes past the limit fail instead of killing it.
    const juce::String script = "ulimit -f 100 && trap '' XFSZ && exec \"$0\" \"$@\"";
    juce::ChildProcess child;
    ASSERT_TRUE (child.start ({"/bin/sh", "-c", script, program.getFullPathName(), input.getFullPathName(),
                               output.getFullPathName(), "--force"},
                              juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
    const auto text = child.readAllProcessOutput();
    ASSERT_TRUE (child.waitForProcessToFinish (60000));

    EXPECT_EQ ((int) child.getExitCode(), 3) << text;
    EXPECT_TRUE (text.contains ("Writing OUTPUT failed")) << text;
    EXPECT_EQ (scratch.fileNames(), juce::StringArray ({"in.wav", "out.wav"}));
    EXPECT_EQ (output.loadFileAsString(), "previous render");
}

namespace
{
// sox writes the test signals, so their level does not rest on this project's own code.
bool makeWithSox (const juce::File& file, int channels, const juce::StringArray& effects)
{
    juce::StringArray command{"sox",
                              "-n",
                              "-r",
                              "48000",
                              "-b",
                              "32",
                              "-e",
                              "floating-point",
                              "-c",
                              juce::String (channels),
                              file.getFullPathName()};
    command.addArray (effects);

    juce::ChildProcess sox;
    return sox.start (command) && sox.waitForProcessToFinish (60000) && sox.getExitCode() == 0 &&
           file.existsAsFile();
}

// The number just before `unit` on the report's "loudness SIDE:" line; NaN if there is none.
double reportedFigure (const juce::String& report, const char* side, const char* unit)
{
    for (const auto& line : juce::StringArray::fromLines (report))
        if (line.startsWith (juce::String ("loudness ") + side + ":") && line.contains (unit))
        {
            const auto before = line.upToFirstOccurrenceOf (unit, false, false).trimEnd();
            const auto number = before.fromLastOccurrenceOf (" ", false, false);
            return number.containsAnyOf ("0123456789") ? number.getDoubleValue() : std::nan ("");
        }

    return std::nan ("");
}
} // namespace

// BS.1770 weights 1 kHz by +0.69 dB and subtracts 0.691 dB, so a sine reads its mean square: with -20 dBFS
// peaks (mean square 0.005) in both channels, 10 log10 (0.005 + 0.005) = -20.0 LUFS. A mono file counts as
// played on both loudspeakers, so it reads the same. True peak of a sine is its peak.
TEST (Renderer, LoudnessReportReadsSignalsOfKnownLoudness)
{
    ScratchFolder scratch;
    // The dry path at a fixed gain: nothing in the chain or in volume matching moves the level.
    const std::vector<Setting> transparent = {{"MIX", "0"}, {"VOL_MATCH", "0"}};

    struct Case
    {
        const char* name;
        int channels;
        juce::StringArray sox;
        std::vector<Setting> settings;
        double inputLufs, outputLufs, outputTruePeakDb;
        bool over;
    };
    const Case cases[] = {
        {"stereo",
         2,
         {"synth", "5", "sine", "1000", "vol", "-20dB"},
         transparent,
         -20.0,
         -20.0,
         -20.0,
         false},
        {"mono", 1, {"synth", "5", "sine", "1000", "vol", "-20dB"}, transparent, -20.0, -20.0, -20.0, false},
        {"6 dB down",
         2,
         {"synth", "5", "sine", "1000", "vol", "-20dB"},
         {{"MIX", "0"}, {"VOL_MATCH", "0"}, {"OUTPUT", "-6"}},
         -20.0,
         -26.0,
         -26.0,
         false},
        {"pushed over",
         2,
         {"synth", "5", "sine", "1000", "vol", "-3dB"},
         {{"MIX", "0"}, {"VOL_MATCH", "0"}, {"OUTPUT", "6"}},
         -3.0,
         3.0,
         3.0,
         true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto input = scratch / "tone.wav";
        input.deleteFile();
        ASSERT_TRUE (makeWithSox (input, c.channels, c.sox))
            << "sox is needed (scripts/setup.sh installs it)";

        auto arguments = juce::StringArray{input.getFullPathName(), (scratch / "out.wav").getFullPathName(),
                                           "--force", "--quiet", "--loudness"};
        arguments.addArray (setArguments (c.settings));
        const auto run = runRenderer (arguments);
        ASSERT_EQ (run.exitCode, 0) << run.output;

        EXPECT_NEAR (reportedFigure (run.output, "input", " LUFS"), c.inputLufs, 0.1) << run.output;
        EXPECT_NEAR (reportedFigure (run.output, "output", " LUFS"), c.outputLufs, 0.1) << run.output;
        EXPECT_NEAR (reportedFigure (run.output, "change", " LU integrated"), c.outputLufs - c.inputLufs, 0.1)
            << run.output;
        EXPECT_NEAR (reportedFigure (run.output, "output", " dBTP"), c.outputTruePeakDb, 0.1) << run.output;
        EXPECT_EQ (run.output.contains ("over 0 dBTP"), c.over) << run.output;
    }
}

// Digital silence is reported as silence, not as the gate's -70 or as minus infinity; without --loudness
// nothing is measured.
TEST (Renderer, LoudnessOfSilenceReadsSilentAndIsOnlyReportedWhenAskedFor)
{
    ScratchFolder scratch;
    const auto input = scratch / "silence.wav";
    ASSERT_TRUE (makeWithSox (input, 2, {"trim", "0", "5"})) << "sox is needed";
    const auto output = (scratch / "out.wav").getFullPathName();

    const auto run = runRenderer ({input.getFullPathName(), output, "--quiet", "--loudness"});
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_EQ (juce::StringArray::fromLines (run.output.trim()),
               juce::StringArray ({"loudness input:  silent", "loudness output: silent",
                                   "loudness change: none to compare (a side is silent)"}));

    const auto plain = runRenderer ({input.getFullPathName(), output, "--force"});
    ASSERT_EQ (plain.exitCode, 0) << plain.output;
    EXPECT_FALSE (plain.output.contains ("loudness")) << plain.output;
}

// The factory's presets and the user's, listed by name and used as the starting settings, before --set.
TEST (Renderer, ListsAndStartsFromFactoryAndUserPresets)
{
    const test::ScratchDataHome dataHome;

    KestrelProcessor processor;
    test::setRaw (processor, "DRIVE", 33.0f);
    ASSERT_TRUE (processor.saveUserPreset ("My Bus", false).wasOk());
    const auto mine = userPresetFile ("My Bus");

    const auto list = runRenderer ({"--list-presets"});
    ASSERT_EQ (list.exitCode, 0) << list.output;
    auto lines = juce::StringArray::fromLines (list.output.trim());
    EXPECT_GE (lines.size(), 17);
    EXPECT_EQ (lines[0], "Default\tfactory");
    EXPECT_TRUE (lines.contains ("My Bus\tyours: " + mine.getFullPathName())) << list.output;

    auto valueOf = [] (const juce::String& table, const juce::String& id)
    {
        for (const auto& line : juce::StringArray::fromLines (table))
            if (line.startsWith (id + " "))
                return juce::StringArray::fromTokens (
                    line, false)[juce::StringArray::fromTokens (line, false).size() - 1];
        return juce::String();
    };

    const auto crush = runRenderer ({"--preset", "Parallel Crush", "--set", "MIX=50", "--list-params"});
    ASSERT_EQ (crush.exitCode, 0) << crush.output;
    EXPECT_EQ (valueOf (crush.output, "MIX"), "50");
    EXPECT_EQ (valueOf (crush.output, "FET_OUTPUT"), "12");

    const auto own = runRenderer ({"--preset", "my bus", "--list-params"});
    ASSERT_EQ (own.exitCode, 0) << own.output;
    EXPECT_EQ (valueOf (own.output, "DRIVE"), "33");

    const auto unknown = runRenderer ({"--preset", "Paralel Crush", "--list-params"});
    EXPECT_EQ (unknown.exitCode, 1);
    EXPECT_TRUE (unknown.output.contains ("did you mean \"Parallel Crush\"")) << unknown.output;

    mine.replaceWithText ("<Parameters><PARAM");
    const auto broken = runRenderer ({"--preset", "My Bus", "--list-params"});
    EXPECT_EQ (broken.exitCode, 2);
    EXPECT_TRUE (broken.output.contains (mine.getFullPathName())) << broken.output;
}

// A batch renders each file exactly as a render of that file alone does, whatever renders beside it. A file
// that cannot be read is named and the others still finish; silence is rendered, as it is on its own.
TEST (BatchRenderer, OutputsEqualRendersOfEachFileAloneAndABrokenInputIsNamed)
{
    ScratchFolder scratch;
    (scratch / "sub").createDirectory();
    writeAudio (scratch / "a.wav", makeSignal (2, 48000 + 333, 48000.0), 48000.0, 24);
    writeAudio (scratch / "b.flac", makeSignal (1, 30000, 44100.0), 44100.0, 16);
    writeAudio (scratch / "c.aiff", makeSignal (2, 20000, 96000.0), 96000.0, 24);
    writeAudio (scratch / "sub/d.wav", makeSignal (2, 10000, 48000.0), 48000.0);
    juce::AudioBuffer<float> silence (2, 24000);
    silence.clear();
    writeAudio (scratch / "quiet.wav", silence, 48000.0);
    (scratch / "broken.wav").replaceWithText ("not audio");

    auto settings = setArguments (engagedSettings);
    settings.addArray ({"--set", "OS_RENDER=1"});
    const auto outDir = scratch / "out/new"; // made by the batch, with its parent

    juce::StringArray arguments{"--out-dir", outDir.getFullPathName(), "--jobs", "2"};
    arguments.addArray (settings);

    for (auto* name : {"a.wav", "b.flac", "c.aiff", "sub/d.wav", "quiet.wav", "broken.wav"})
        arguments.add ((scratch / name).getFullPathName());

    const auto run = runRenderer (arguments);
    EXPECT_EQ (run.exitCode, 2) << run.output;
    EXPECT_TRUE (run.output.contains ("broken.wav failed: INPUT")) << run.output;
    EXPECT_TRUE (run.output.contains ("1 of 6 inputs failed: broken.wav")) << run.output;
    EXPECT_EQ (fileNamesIn (outDir), juce::StringArray ({"a.wav", "b.flac", "c.aiff", "d.wav", "quiet.wav"}));

    (scratch / "alone").createDirectory();

    for (auto* name : {"a.wav", "b.flac", "c.aiff", "sub/d.wav", "quiet.wav"})
    {
        SCOPED_TRACE (name);
        const auto input = scratch / name;
        const auto alone = (scratch / "alone").getChildFile (input.getFileName());
        juce::StringArray single{input.getFullPathName(), alone.getFullPathName()};
        single.addArray (settings);
        ASSERT_EQ (runRenderer (single).exitCode, 0);

        juce::MemoryBlock batchBytes, aloneBytes;
        ASSERT_TRUE (outDir.getChildFile (input.getFileName()).loadFileAsData (batchBytes));
        ASSERT_TRUE (alone.loadFileAsData (aloneBytes));
        EXPECT_TRUE (batchBytes == aloneBytes);
    }
}

// Outputs that exist stop the batch before anything is rendered, unless --skip-existing keeps them or
// --force replaces them.
TEST (BatchRenderer, ExistingOutputsAreRefusedKeptOrReplacedAsAsked)
{
    ScratchFolder scratch;
    writeAudio (scratch / "a.wav", makeSignal (2, 4800, 48000.0), 48000.0);
    writeAudio (scratch / "b.wav", makeSignal (1, 4800, 48000.0), 48000.0);
    const auto outDir = scratch / "out";
    const auto previous = outDir.getChildFile ("a.wav");

    struct Case
    {
        const char* flag;
        int exitCode;
        const char* message;
        bool previousKept, otherRendered;
    };
    const Case cases[] = {
        {nullptr, 2, "a.wav exists in", true, false},
        {"--skip-existing", 0, "1 rendered, 1 skipped (output exists)", true, true},
        {"--force", 0, "2 rendered", false, true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.flag == nullptr ? "neither" : c.flag);
        outDir.deleteRecursively();
        outDir.createDirectory();
        previous.replaceWithText ("previous render");

        juce::StringArray arguments{"--out-dir", outDir.getFullPathName(),
                                    (scratch / "a.wav").getFullPathName(),
                                    (scratch / "b.wav").getFullPathName()};

        if (c.flag != nullptr)
            arguments.add (c.flag);

        const auto run = runRenderer (arguments);
        EXPECT_EQ (run.exitCode, c.exitCode) << run.output;
        EXPECT_TRUE (run.output.contains (c.message)) << run.output;
        EXPECT_EQ (previous.loadFileAsString() == "previous render", c.previousKept);
        EXPECT_EQ (readAudio (previous).has_value(), !c.previousKept);
        EXPECT_EQ (readAudio (outDir.getChildFile ("b.wav")).has_value(), c.otherRendered);
    }
}

// --shard K/N renders the K-th of N equal shares of the inputs sorted by path, in whatever order they are
// given: the shares do not overlap and together cover the batch; a share can be empty.
TEST (BatchRenderer, ShardsAreDisjointSharesOfTheSortedInputs)
{
    ScratchFolder scratch;
    const juce::StringArray unsorted{"e.wav", "c.wav", "a.wav", "d.wav", "b.wav"};
    juce::StringArray inputs;

    for (const auto& name : unsorted)
    {
        writeAudio (scratch / name.toRawUTF8(), makeSignal (1, 2400, 48000.0), 48000.0);
        inputs.add ((scratch / name.toRawUTF8()).getFullPathName());
    }

    struct Case
    {
        const char* shard;
        juce::StringArray expected;
    };
    const Case cases[] = {
        {"1/3", {"a.wav"}},
        {"2/3", {"b.wav", "c.wav"}},
        {"3/3", {"d.wav", "e.wav"}},
        {"4/7", {}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.shard);
        const auto outDir = scratch / "out";
        outDir.deleteRecursively();
        juce::StringArray arguments{"--out-dir", outDir.getFullPathName(), "--shard", c.shard};
        arguments.addArray (inputs);

        const auto run = runRenderer (arguments);
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_EQ (fileNamesIn (outDir), c.expected);
    }
}

// An interrupted batch leaves only complete outputs: the renders under way are dropped with their
// temporary files. --skip-existing then renders what is missing.
TEST (BatchRenderer, InterruptedBatchLeavesOnlyCompleteOutputsAndSkipExistingResumesIt)
{
    ScratchFolder scratch;
    const auto outDir = scratch / "out";
    const int length = 48000 * 60;
    juce::StringArray arguments{"--out-dir", outDir.getFullPathName(), "--jobs", "2", "--block", "32",
                                "--quiet"};
    arguments.addArray (setArguments (engagedSettings));
    arguments.addArray ({"--set", "OS_RENDER=1"});

    for (auto* name : {"a.wav", "b.wav", "c.wav"})
    {
        writeAudio (scratch / name, makeSignal (2, length, 48000.0), 48000.0, 16);
        arguments.add ((scratch / name).getFullPathName());
    }

    const auto pid = startRenderer (arguments);
    ASSERT_GT (pid, 0);
    ASSERT_TRUE (waitUntil ([&outDir] { return fileNamesIn (outDir).size() > 0; }))
        << "the batch never started";
    ::kill (pid, SIGINT);
    EXPECT_EQ (exitCodeOf (pid), 128 + SIGINT);

    // A render takes far longer than the signal takes to arrive, so the two under way are dropped, not
    // finished; whatever is there must be complete.
    const auto left = fileNamesIn (outDir);
    EXPECT_LT (left.size(), 2) << "the renders under way went on after the interrupt";

    for (const auto& name : left)
    {
        SCOPED_TRACE (name);
        EXPECT_FALSE (name.startsWith (".")) << "a temporary file was left behind";
        const auto written = readAudio (outDir.getChildFile (name));
        ASSERT_TRUE (written.has_value());
        EXPECT_EQ (written->audio.getNumSamples(), length);
    }

    arguments.add ("--skip-existing");
    const auto resumed = runRenderer (arguments);
    ASSERT_EQ (resumed.exitCode, 0) << resumed.output;
    EXPECT_EQ (fileNamesIn (outDir), juce::StringArray ({"a.wav", "b.wav", "c.wav"}));
}

// In a batch --loudness prints a line per file, and --report writes the figures as CSV, a row per input in
// sorted order, the failed ones included.
TEST (BatchRenderer, LoudnessLinePerFileAndReportRows)
{
    ScratchFolder scratch;
    ASSERT_TRUE (makeWithSox (scratch / "tone.wav", 2, {"synth", "5", "sine", "1000", "vol", "-20dB"}))
        << "sox is needed";
    ASSERT_TRUE (makeWithSox (scratch / "silence.wav", 2, {"trim", "0", "5"}));
    (scratch / "broken.wav").replaceWithText ("not audio");
    const auto report = scratch / "report.csv";

    // The dry path at a fixed gain, so the output reads as loud as the input.
    juce::StringArray arguments{"--out-dir", (scratch / "out").getFullPathName(),
                                "--quiet",   "--loudness",
                                "--report",  report.getFullPathName(),
                                "--set",     "MIX=0",
                                "--set",     "VOL_MATCH=0"};

    for (auto* name : {"tone.wav", "silence.wav", "broken.wav"})
        arguments.add ((scratch / name).getFullPathName());

    const auto run = runRenderer (arguments);
    EXPECT_EQ (run.exitCode, 2) << run.output;

    const auto lines = juce::StringArray::fromLines (run.output);
    auto linesStartingWith = [&lines] (const char* start)
    {
        return (int) std::count_if (lines.begin(), lines.end(),
                                    [start] (const juce::String& line) { return line.startsWith (start); });
    };
    EXPECT_EQ (linesStartingWith ("tone.wav: input -20.0 LUFS integrated"), 1) << run.output;
    EXPECT_EQ (linesStartingWith ("silence.wav: input silent; output silent;"), 1) << run.output;
    EXPECT_EQ (linesStartingWith ("broken.wav: input"), 0) << run.output;

    const auto rows = juce::StringArray::fromLines (report.loadFileAsString().trim());
    ASSERT_EQ (rows.size(), 4) << report.loadFileAsString();
    EXPECT_EQ (rows[0], "input,output,status,input_lufs,input_lra_lu,input_true_peak_dbtp,output_lufs,"
                        "output_lra_lu,output_true_peak_dbtp,message");

    auto cells = [&rows] (int row) { return juce::StringArray::fromTokens (rows[row], ",", "\""); };
    const auto broken = cells (1), silent = cells (2), tone = cells (3);

    EXPECT_TRUE (broken[0].endsWith ("broken.wav")) << rows[1];
    EXPECT_EQ (broken[2], "failed");
    EXPECT_TRUE (broken[9].contains ("is not an audio file")) << rows[1];

    EXPECT_TRUE (silent[0].endsWith ("silence.wav")) << rows[2];
    EXPECT_EQ (silent[2], "rendered");
    EXPECT_EQ (silent.joinIntoString (",", 3, 6), ",,,,,") << rows[2];

    EXPECT_TRUE (tone[0].endsWith ("tone.wav")) << rows[3];
    EXPECT_TRUE (tone[1].endsWith ("out/tone.wav")) << rows[3];
    EXPECT_EQ (tone[2], "rendered");

    for (int column : {3, 5, 6, 8})
        EXPECT_NEAR (tone[column].getDoubleValue(), -20.0, 0.1) << "column " << column << ": " << rows[3];
}
