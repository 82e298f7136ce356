#pragma once

#include "tools/render/CommandLine.h"
#include "tools/render/Loudness.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <functional>
#include <memory>

class KestrelProcessor;

namespace render
{
class TrackedStream;

struct RenderHooks
{
    std::function<void (double fractionDone)> progress; // once per block
    std::function<void (const juce::File&)> temporaryFileCreated;
    const std::atomic<int>* stopSignal = nullptr; // non-zero: stop and remove the temporary file
};

struct RenderReport
{
    juce::int64 lengthInSamples = 0;       // what the input holds, and what is rendered
    juce::int64 headerLengthInSamples = 0; // what its header claims, which can be more
    double sampleRate = 0.0;
    int numChannels = 0;
    int oversamplingFactor = 1;
    int latencySamples = 0;
    bool latencyRemoved = false;
    float peak = 0.0f;
    bool clipped = false; // the output format stores integers and the signal went past full scale
    juce::String outputDescription;
    std::optional<Loudness> inputLoudness, outputLoudness; // with --loudness

    double seconds() const { return sampleRate > 0.0 ? (double) lengthInSamples / sampleRate : 0.0; }
    bool shorterThanHeader() const { return lengthInSamples < headerLengthInSamples; }
};

// The sample rates the renderer processes: from the lowest telephone rate to the highest rate converters
// and hosts offer. Outside them the processor's filters have no meaning, and the output formats' writers
// cannot store the rate.
inline constexpr double minimumSampleRate = 8000.0;
inline constexpr double maximumSampleRate = 768000.0;

// One render of INPUT to OUTPUT. prepare() checks everything it can before a byte is written;
// run() streams the input through the processor block by block into a temporary file beside
// OUTPUT and renames it only when the whole render has succeeded.
class RenderJob
{
public:
    explicit RenderJob (const Options& options);

    Problem prepare();
    Problem run (KestrelProcessor& processor, const RenderHooks& hooks);

    const RenderReport& report() const { return result; }

private:
    struct PartialOutput;
    struct Meters;

    Problem chooseOutputFormat();
    Problem verifyWrittenFile (const juce::File& file) const;

    Problem openInput();
    juce::int64 lengthPresent();

    // The steps of run(), in order.
    Problem prepareProcessor (KestrelProcessor& processor);
    Problem openPartialOutput (PartialOutput& partial, const RenderHooks& hooks);
    Problem streamThroughProcessor (KestrelProcessor& processor, PartialOutput& partial, const Meters& meters,
                                    const RenderHooks& hooks);
    Problem completeOutput (PartialOutput& partial, const Meters& meters, const RenderHooks& hooks);

    const Options& options;
    juce::AudioFormatManager formats;
    std::unique_ptr<juce::AudioFormatReader> reader;
    TrackedStream* readerStream = nullptr; // owned by the reader
    juce::AudioFormat* outputFormat = nullptr;
    int outputBits = 0;
    int outputQuality = 0;
    bool integerOutput = false; // clips at full scale
    RenderReport result;
};

// The output format a file name's extension asks for ("wav", "aiff", "flac", "ogg"); none if unknown.
std::optional<juce::String> formatNameForExtension (const juce::String& extension);
// The formats the renderer writes, by the extensions formatNameForExtension knows, for messages and --help.
inline constexpr const char* writableFormats =
    "WAV (.wav), AIFF (.aif, .aiff), FLAC (.flac) and Ogg Vorbis (.ogg)";

// The extension a file of an output format is written with: ".wav", ".aiff", ".flac" or ".ogg".
juce::String extensionForFormat (const juce::String& formatName);

// Whether two paths name the same file on disk (also through links).
bool isSameFile (const juce::File& a, const juce::File& b);
} // namespace render
