#include "tools/render/Render.h"

#include "engine/KestrelProcessor.h"
#include "tools/render/Settings.h"

#include <filesystem>
#include <mutex>
#include <optional>

namespace render
{
// The input file as a reader reads it, noting reads that come up short: those asked for bytes past the end
// of the file, which the framework's readers turn into silence without a word.
class TrackedStream : public juce::InputStream
{
public:
    // With blankFlacLength, the total sample count of a plain FLAC file's stream information reads as 0
    // (unknown), so the framework's reader counts the samples by decoding them.
    TrackedStream (const juce::File& file, bool blankFlacLength)
        : stream (file)
        , blankLength (blankFlacLength)
    {
    }

    bool openedOk() const { return stream.openedOk(); }
    int shortReads() const { return shortReadCount; }

    juce::int64 getTotalLength() override { return stream.getTotalLength(); }
    bool isExhausted() override { return stream.isExhausted(); }
    juce::int64 getPosition() override { return stream.getPosition(); }
    bool setPosition (juce::int64 position) override { return stream.setPosition (position); }

    int read (void* destination, int bytes) override
    {
        const auto start = stream.getPosition();
        const int got = stream.read (destination, bytes);

        if (got < bytes)
            ++shortReadCount;

        // "fLaC", the stream information's block header, then its fields: the 36-bit total sample count
        // takes the low 4 bits of byte 21 and bytes 22 to 25.
        constexpr juce::int64 countStart = 21, countEnd = 26;

        if (blankLength && start < countEnd && start + got > countStart)
        {
            auto* bytesRead = static_cast<unsigned char*> (destination);

            for (auto k = std::max (start, countStart); k < std::min (start + got, countEnd); ++k)
                bytesRead[k - start] = k == countStart ? (unsigned char) (bytesRead[k - start] & 0xf0) : 0;
        }

        return got;
    }

private:
    juce::FileInputStream stream;
    bool blankLength;
    int shortReadCount = 0;
};

namespace
{
struct FormatChoice
{
    const char* name;
    const char* extension; // the one the format manager knows it by
    const char* label;
    int defaultBits;
};

const FormatChoice formatChoices[] = {
    {"wav", ".wav", "WAV", 32},
    {"aiff", ".aiff", "AIFF", 24},
    {"flac", ".flac", "FLAC", 24},
    {"ogg", ".ogg", "Ogg Vorbis", 32},
};

const FormatChoice& formatFromName (const juce::String& name)
{
    for (const auto& choice : formatChoices)
        if (name == choice.name)
            return choice;

    return formatChoices[0];
}

Failure writeFailure (const juce::String& where, const juce::Result& status)
{
    const auto reason = status.failed() ? status.getErrorMessage() : juce::String ("is the disk full?");
    return {renderFailure, "Writing OUTPUT failed " + where + " (" + reason + "); nothing was written."};
}

bool stopRequested (const RenderHooks& hooks)
{
    return hooks.stopSignal != nullptr && hooks.stopSignal->load() != 0;
}

Failure interruption (const RenderHooks& hooks)
{
    return {128 + hooks.stopSignal->load(), "Interrupted; OUTPUT was not written."};
}

// The channel count a WAV or AIFF header gives, read before JUCE 7.0.5's readers see it: they turn a
// large count into a wrong figure (the AIFF reader reads it as signed) or into a channel layout that does
// not exist. None for other files. JuceWorkaround.AiffReaderReadsItsChannelCountAsASignedNumber expects it.
std::optional<int> headerChannelCount (const juce::File& file)
{
    juce::FileInputStream in (file);
    char form[12] = {};

    if (!in.openedOk() || in.read (form, 12) != 12)
        return std::nullopt;

    const auto id = [] (const char* bytes) { return std::string_view (bytes, 4); };
    const bool wave = (id (form) == "RIFF" || id (form) == "RF64") && id (form + 8) == "WAVE";
    const bool aiff = id (form) == "FORM" && (id (form + 8) == "AIFF" || id (form + 8) == "AIFC");

    if (!wave && !aiff)
        return std::nullopt;

    // Chunks follow one another, each an ID and a size, padded to an even length.
    for (int chunk = 0; chunk < 64; ++chunk)
    {
        char header[10] = {};

        if (in.read (header, 8) != 8)
            return std::nullopt;

        const auto size =
            wave ? juce::ByteOrder::littleEndianInt (header + 4) : juce::ByteOrder::bigEndianInt (header + 4);
        const auto start = in.getPosition();

        if (id (header) == (wave ? "fmt " : "COMM"))
        {
            // The format tag comes before the channels in WAV; AIFF starts with them.
            if (wave && in.read (header, 2) != 2)
                return std::nullopt;

            return in.read (header, 2) == 2 ? (int) (wave ? juce::ByteOrder::littleEndianShort (header)
                                                          : juce::ByteOrder::bigEndianShort (header))
                                            : std::optional<int>();
        }

        if (id (header) == (wave ? "data" : "SSND"))
            return std::nullopt;

        in.setPosition (start + size + (size & 1));
    }

    return std::nullopt;
}

juce::String listOfNumbers (const juce::Array<int>& numbers)
{
    juce::StringArray texts;

    for (auto n : numbers)
        texts.add (juce::String (n));

    if (texts.size() < 2)
        return texts.joinIntoString ("");

    const auto last = texts.strings.getLast();
    texts.remove (texts.size() - 1);
    return texts.joinIntoString (", ") + " or " + last;
}
} // namespace

std::optional<juce::String> formatNameForExtension (const juce::String& extension)
{
    const auto ext = extension.toLowerCase();

    if (ext == ".wav" || ext == ".wave")
        return "wav";

    if (ext == ".aif" || ext == ".aiff" || ext == ".aifc")
        return "aiff";

    if (ext == ".flac")
        return "flac";

    if (ext == ".ogg" || ext == ".oga")
        return "ogg";

    return std::nullopt;
}

juce::String extensionForFormat (const juce::String& formatName)
{
    return formatFromName (formatName).extension;
}

bool isSameFile (const juce::File& a, const juce::File& b)
{
    if (a == b)
        return true;

    std::error_code error;
    return std::filesystem::equivalent (a.getFullPathName().toStdString(), b.getFullPathName().toStdString(),
                                        error);
}

RenderJob::RenderJob (const Options& optionsToUse)
    : options (optionsToUse)
{
    formats.registerBasicFormats();
}

Problem RenderJob::prepare()
{
    jassert (options.input.has_value() && options.output.has_value());
    const auto& input = *options.input;
    const auto& output = *options.output;
    const auto inputName = input.getFullPathName();
    const auto outputName = output.getFullPathName();

    if (input.isDirectory())
        return Failure{fileError, "INPUT " + inputName + " is a folder; give an audio file."};

    if (!input.existsAsFile())
        return Failure{fileError, "INPUT " + inputName + ": no such file."};

    if (isSameFile (input, output))
        return Failure{fileError, "OUTPUT is the same file as INPUT (" + inputName +
                                      "); the input is never overwritten, so give another OUTPUT."};

    if (auto refused = checkFileToWrite (output, "OUTPUT " + outputName, options.force))
        return refused;

    if (!input.hasReadAccess())
        return Failure{fileError, "INPUT " + inputName + " cannot be read; check its permissions."};

    if (auto problem = openInput())
        return problem;

    return chooseOutputFormat();
}

Problem RenderJob::openInput()
{
    const auto& input = *options.input;
    const auto inputName = input.getFullPathName();

    const auto channelsRefused = [&inputName] (juce::int64 channels)
    {
        return Failure{fileError, "INPUT " + inputName + " has " + juce::String (channels) +
                                      " channels; only mono and stereo files can be processed. Split it "
                                      "into mono or stereo files first."};
    };

    if (const auto channels = headerChannelCount (input);
        channels.has_value() && *channels != 1 && *channels != 2)
        return channelsRefused (*channels);

    auto stream = std::make_unique<TrackedStream> (input, false);
    readerStream = stream.get();

    if (stream->openedOk())
        reader.reset (formats.createReaderFor (std::move (stream)));

    if (reader == nullptr)
        return Failure{fileError, "INPUT " + inputName +
                                      " is not an audio file this program can read; it reads " +
                                      "WAV, AIFF, FLAC and Ogg Vorbis files."};

    if (reader->numChannels != 1 && reader->numChannels != 2)
        return channelsRefused (reader->numChannels);

    if (!(reader->sampleRate >= minimumSampleRate && reader->sampleRate <= maximumSampleRate))
        return Failure{fileError, "INPUT " + inputName + " has a sample rate of " +
                                      formatNumber (reader->sampleRate) + " Hz; this program processes " +
                                      formatNumber (minimumSampleRate) + " to " +
                                      formatNumber (maximumSampleRate) + " Hz. Resample it first."};

    if (reader->lengthInSamples < 0)
        return Failure{fileError, "INPUT " + inputName + " has no valid length."};

    result.headerLengthInSamples = reader->lengthInSamples;
    result.lengthInSamples = lengthPresent();
    result.sampleRate = reader->sampleRate;
    result.numChannels = (int) reader->numChannels;
    return std::nullopt;
}

// How much audio the input really holds. A header can claim more: a streaming writer leaves the largest
// size or none, and a file cut short keeps its header. WAV and AIFF readers read a frame at its place in
// the file, so the first frame that reads short is the end; a FLAC file is decoded and counted.
juce::int64 RenderJob::lengthPresent()
{
    const auto claimed = reader->lengthInSamples;

    if (reader->getFormatName() == "FLAC file")
    {
        auto blanked = std::make_unique<TrackedStream> (*options.input, true);
        juce::FlacAudioFormat flac;
        std::unique_ptr<juce::AudioFormatReader> counter (
            blanked->openedOk() ? flac.createReaderFor (blanked.get(), false) : nullptr);

        if (counter == nullptr)
            return claimed;

        blanked.release(); // the reader owns it now
        return std::min (claimed, counter->lengthInSamples);
    }

    if (reader->getFormatName() != "WAV file" && reader->getFormatName() != "AIFF file")
        return claimed;

    juce::AudioBuffer<float> frame ((int) reader->numChannels, 1);
    const auto readsWhole = [this, &frame] (juce::int64 position)
    {
        const int before = readerStream->shortReads();
        return reader->read (&frame, 0, 1, position, true, true) && readerStream->shortReads() == before;
    };

    if (claimed == 0 || readsWhole (claimed - 1))
        return claimed;

    // Frames before `whole` read whole and the frame at `broken` does not.
    juce::int64 whole = 0, broken = claimed - 1;

    while (whole < broken)
    {
        const auto middle = whole + (broken - whole) / 2;

        if (readsWhole (middle))
            whole = middle + 1;
        else
            broken = middle;
    }

    return broken;
}

Problem RenderJob::chooseOutputFormat()
{
    // OUTPUT's extension picks the format when --format is not given; a name without one is a WAV. An
    // extension of another format is refused, rather than written as a WAV under that name.
    const auto extension = options.output->getFileExtension();
    if (options.format.isEmpty() && extension.isNotEmpty() && !formatNameForExtension (extension).has_value())
        return Failure{usageError, "OUTPUT " + options.output->getFullPathName() + ": \"" + extension +
                                       "\" is not a format this program writes. It writes " +
                                       writableFormats +
                                       "; give OUTPUT one of those extensions, or --format."};

    const auto& choice =
        formatFromName (options.format.isNotEmpty()
                            ? options.format
                            : formatNameForExtension (options.output->getFileExtension()).value_or ("wav"));
    outputFormat = formats.findFormatForFileExtension (choice.extension);

    if (outputFormat == nullptr)
        return Failure{usageError, juce::String ("This build cannot write ") + choice.label + " files."};

    const auto bitDepths = outputFormat->getPossibleBitDepths();
    const bool lossy = outputFormat->isCompressed() && juce::String (choice.name) == "ogg";
    outputBits = options.bits != 0 && !lossy ? options.bits : choice.defaultBits;

    if (!bitDepths.contains (outputBits))
        return Failure{usageError, "--bits " + juce::String (outputBits) + ": " + choice.label +
                                       " files take " + listOfNumbers (bitDepths) + " bits."};

    const auto qualities = outputFormat->getQualityOptions();

    if (lossy)
    {
        outputQuality = std::max (0, qualities.indexOf ("320 kbps"));
        result.outputDescription = juce::String (choice.label) + " " + qualities[outputQuality];
    }
    else
    {
        outputQuality = std::max (0, qualities.indexOf ("5 (Default)"));
        const bool floatingPointOutput = juce::String (choice.name) == "wav" && outputBits == 32;
        integerOutput = !floatingPointOutput;
        result.outputDescription =
            juce::String (outputBits) + "-bit " + (floatingPointOutput ? "float " : "") + choice.label;
    }

    return std::nullopt;
}

// The file a render writes: hidden beside OUTPUT until it is complete, then renamed to OUTPUT.
struct RenderJob::PartialOutput
{
    std::optional<juce::TemporaryFile> temporary;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    juce::FileOutputStream* stream = nullptr; // owned by the writer
};

// The loudness of what goes in and what comes out, with --loudness.
struct RenderJob::Meters
{
    std::unique_ptr<LoudnessMeter> input, output;
};

Problem RenderJob::run (KestrelProcessor& processor, const RenderHooks& hooks)
{
    jassert (reader != nullptr && outputFormat != nullptr);

    if (auto problem = prepareProcessor (processor))
        return problem;

    PartialOutput partial;

    if (auto problem = openPartialOutput (partial, hooks))
        return problem;

    Meters meters;

    if (options.loudness)
    {
        meters.input = std::make_unique<LoudnessMeter> (result.numChannels, result.sampleRate);
        meters.output = std::make_unique<LoudnessMeter> (result.numChannels, result.sampleRate);
    }

    if (auto problem = streamThroughProcessor (processor, partial, meters, hooks))
        return problem;

    processor.releaseResources();
    return completeOutput (partial, meters, hooks);
}

Problem RenderJob::prepareProcessor (KestrelProcessor& processor)
{
    const auto channelSet =
        result.numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (channelSet);
    layout.outputBuses.add (channelSet);

    if (!processor.setBusesLayout (layout))
        return Failure{renderFailure, "The processor refused a " + channelSet.getDescription() + " layout."};

    processor.setNonRealtime (!options.realtime);
    processor.setRateAndBufferSizeDetails (result.sampleRate, options.blockSize);
    processor.prepareToPlay (result.sampleRate, options.blockSize);

    result.oversamplingFactor = processor.oversamplingFactor;
    result.latencySamples = processor.getLatencySamples();
    result.latencyRemoved = options.compensateLatency && result.latencySamples > 0;
    return std::nullopt;
}

Problem RenderJob::openPartialOutput (PartialOutput& partial, const RenderHooks& hooks)
{
    const auto& output = *options.output;

    // The framework draws the temporary name from one random generator shared by every thread, and a
    // batch renders on several: one at a time draws.
    {
        static std::mutex namingLock;
        const std::scoped_lock lock (namingLock);
        partial.temporary.emplace (output, juce::TemporaryFile::useHiddenFile);
    }
    const auto temporaryFile = partial.temporary->getFile();
    auto stream = std::make_unique<juce::FileOutputStream> (temporaryFile);

    if (stream->failedToOpen())
        return Failure{fileError, "Cannot create a file in " + output.getParentDirectory().getFullPathName() +
                                      ": " + stream->getStatus().getErrorMessage()};

    if (hooks.temporaryFileCreated)
        hooks.temporaryFileCreated (temporaryFile);

    partial.stream = stream.get();
    partial.writer.reset (outputFormat->createWriterFor (
        stream.get(), result.sampleRate, (unsigned int) result.numChannels, outputBits, {}, outputQuality));

    if (partial.writer == nullptr)
        return Failure{fileError, "Cannot write a " + result.outputDescription + " file with " +
                                      juce::String (result.numChannels) + " channels at " +
                                      formatNumber (result.sampleRate) + " Hz" +
                                      "; choose another --format or --bits."};

    stream.release(); // the writer owns it now
    return std::nullopt;
}

Problem RenderJob::streamThroughProcessor (KestrelProcessor& processor, PartialOutput& partial,
                                           const Meters& meters, const RenderHooks& hooks)
{
    const int numChannels = result.numChannels;
    const int blockSize = options.blockSize;
    const auto inputLength = result.lengthInSamples;

    // Removing the latency means dropping that many samples at the start and feeding as many
    // samples of silence after the input to flush the tail, so the output keeps the input's length.
    const juce::int64 latencyToRemove = options.compensateLatency ? result.latencySamples : 0;
    const juce::int64 totalToProcess = inputLength + latencyToRemove;

    juce::AudioBuffer<float> block (numChannels, blockSize);
    juce::MidiBuffer midi;
    juce::int64 processed = 0, written = 0, stillToDrop = latencyToRemove;

    while (processed < totalToProcess)
    {
        if (stopRequested (hooks))
            return interruption (hooks);

        const int length = (int) std::min ((juce::int64) blockSize, totalToProcess - processed);
        juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), numChannels, 0, length);

        const int fromInput =
            (int) juce::jlimit ((juce::int64) 0, (juce::int64) length, inputLength - processed);

        if (fromInput > 0 && !reader->read (&view, 0, fromInput, processed, true, true))
            return Failure{fileError, "Reading INPUT failed at sample " + juce::String (processed) + "."};

        if (fromInput < length)
            view.clear (fromInput, length - fromInput);

        if (meters.input != nullptr)
            meters.input->add (view, 0, fromInput);

        processor.processBlock (view, midi);
        processed += length;

        const int dropped = (int) std::min ((juce::int64) length, stillToDrop);
        stillToDrop -= dropped;
        const int toWrite = (int) std::min ((juce::int64) (length - dropped), inputLength - written);

        if (toWrite > 0)
        {
            for (int c = 0; c < numChannels; ++c)
                result.peak = std::max (result.peak, view.getMagnitude (c, dropped, toWrite));

            if (meters.output != nullptr)
                meters.output->add (view, dropped, toWrite);

            if (!partial.writer->writeFromAudioSampleBuffer (view, dropped, toWrite) ||
                partial.stream->getStatus().failed())
                return writeFailure ("after " + juce::String (written) + " samples",
                                     partial.stream->getStatus());

            written += toWrite;
        }

        if (hooks.progress)
            hooks.progress ((double) processed / (double) std::max ((juce::int64) 1, totalToProcess));
    }

    return std::nullopt;
}

Problem RenderJob::completeOutput (PartialOutput& partial, const Meters& meters, const RenderHooks& hooks)
{
    partial.writer->flush();

    if (partial.stream->getStatus().failed())
        return writeFailure ("at the end", partial.stream->getStatus());

    partial.writer.reset(); // writes the final header and closes the file

    if (stopRequested (hooks))
        return interruption (hooks);

    if (auto problem = verifyWrittenFile (partial.temporary->getFile()))
        return problem;

    result.clipped = result.peak > 1.0f && integerOutput;

    if (options.loudness)
    {
        result.inputLoudness = meters.input->read();
        result.outputLoudness = meters.output->read();
    }

    if (!partial.temporary->overwriteTargetFileWithTemporary())
        return Failure{fileError, "Cannot move the finished render to OUTPUT " +
                                      options.output->getFullPathName() +
                                      "; check the folder's permissions."};

    return std::nullopt;
}

// A full disk can surface only when the writer closes the file; reading the result back catches it.
Problem RenderJob::verifyWrittenFile (const juce::File& file) const
{
    std::unique_ptr<juce::AudioFormatReader> check;

    if (auto stream = file.createInputStream())
        check.reset (outputFormat->createReaderFor (stream.release(), true));

    if (check == nullptr || check->lengthInSamples != result.lengthInSamples ||
        (int) check->numChannels != result.numChannels)
        return Failure{renderFailure, "Writing OUTPUT failed: the finished file does not read back with "
                                      "the input's length (is the disk full?); nothing was written."};

    return std::nullopt;
}
} // namespace render
