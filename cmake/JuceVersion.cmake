# The JUCE this project is built and tested with, and every workaround of a fault of that version that it
# carries. Each workaround lives in the place named here, with a comment naming the version and the fault,
# and has a test that expects the fault and so fails, by the name given here, once the fault is gone: the
# workaround can then go, with its test and its line here. Under another version every one of them is to be
# checked again, and the configuration says so.
set (TALLOWBRIGHT_TESTED_JUCE_VERSION 7.0.5)

# One line per workaround: where it lives | the fault it works around, or what of the framework it relies on |
# the test that fails when that is gone.
set (TALLOWBRIGHT_JUCE_WORKAROUNDS
    "app/JackKeeper.*, app/JackGraph.*|the JACK device forgets its client when the server goes, reads 0 Hz without a word and stays closed when the server is back (and it keeps its client to itself, so the application reads the graph through a client of its own)|JuceWorkaround.JackDeviceStaysClosedWithoutAWordWhenItsServerGoesAndComesBack"
    "app/JackKeeper.*, app/JackInputChoice.*|with the saved JACK device missing, the input falls back to the first client that sends audio, a PipeWire sink's monitor ports included|JuceWorkaround.JackDeviceFallsBackToTheFirstClientForItsInputEvenASinksMonitor"
    "engine/StateText.*|the XML reader recurses once per level of nesting until the stack overflows|JuceWorkaround.XmlReaderRecursesOncePerLevelUntilTheStackOverflows"
    "engine/StateText.*|the UTF-8 pointer steps over the terminating zero after a lead byte, so the XML reader reads past its text|JuceWorkaround.Utf8PointerStepsOverTheTerminatingZeroAfterALeadByte"
    "engine/StateText.*|the XML reader loops forever on a processing instruction followed by text|JuceWorkaround.XmlReaderLoopsForeverOnAProcessingInstructionBeforeText"
    "engine/StateText.* (readStateNumber)|the number reader gathers an exponent in an int that wraps, so 1e38146972600 reads as 0|JuceWorkaround.NumberReaderWrapsALongExponentAround"
    "engine/StateText.h (hasStateRootTag)|XmlElement::hasTagName ignores case|JuceWorkaround.XmlTagNamesMatchIgnoringCase"
    "engine/ProcessorPresets.cpp (snapParametersToSteps)|the parameter tree's restore leaves a parameter a host set between its steps there when its raw value is the restored one|JuceWorkaround.RestoredTreeLeavesAParameterBetweenItsSteps"
    "engine/Oversampler.*|Render HQ's oversampler repeats juce::dsp::Oversampling's maximum-quality half-band IIR recipe stage for stage, and must stay bit for bit the framework's|Oversampler.IsTheFrameworksFourTimesHalfBandOversamplerBitForBit"
    "cmake/Plugin.cmake (the presets' binary data)|juce_add_binary_data makes its sources again only when the list of files changes, and the rule that fixes it names the framework's own first output, BinaryData1.cpp|JuceWorkaround.BinaryDataIsNotMadeAgainWhenAFileChanges"
    "tools/render/Render.cpp (headerChannelCount)|the AIFF reader reads its channel count as signed: 65535 channels become 4294967295|JuceWorkaround.AiffReaderReadsItsChannelCountAsASignedNumber"
    "app/SettingsCleanup.*|what a crash leaves of a settings save is found by the name the framework gives its temporary file|JuceWorkaround.SettingsAreSavedThroughATemporaryFileNamedAfterThem"
    "app/StandaloneApp.cpp (the display check)|the standalone wrapper's window centres itself on a display that is not there and crashes|JuceWorkaround.StandaloneWindowWithoutADisplayCrashesTheProgram"
    "lv2/Ui.cpp|the LV2 editor runs the framework's messages through its internal juce::dispatchNextMessageOnSystemQueue (the LV2 binary's link names it when it is gone)|Lv2EditorOpenedAndClosedFiftyTimesWhileAudioRuns"
    "tests/host/PluginHostTests.cpp (prepare)|the LV2 hosting makes a new instance in prepareToPlay, and a value set before is lost|JuceWorkaround.Lv2HostingLosesAValueSetBeforePrepareToPlay"
    "tests/host/HostConformanceTests.cpp (the LV2 editor cycle skipped)|the LV2 hosting crashes in its message queue once editors have opened and closed|JuceWorkaround.Lv2HostingCrashesWhenAnEditorIsOpenedAndClosedRepeatedly"
    "cmake/SystemLibraries.cmake (no flag: no source of ours calls juce::ListenerList, and one that must takes -Wno-dangling-pointer for itself alone)|GCC 12 reports a dangling pointer in ListenerList's call where there is none|JuceWorkaround.Gcc12WarnsOfADanglingPointerInListenerListCall")

if (NOT JUCE_VERSION VERSION_EQUAL TALLOWBRIGHT_TESTED_JUCE_VERSION)
    set (recheck "")
    foreach (workaround IN LISTS TALLOWBRIGHT_JUCE_WORKAROUNDS)
        string (REPLACE "|" ";" fields "${workaround}")
        list (GET fields 0 place)
        list (GET fields 1 fault)
        list (GET fields 2 test)
        string (APPEND recheck "\n  - ${place}: ${fault}.\n    Test: ctest -R '^${test}$'")
    endforeach ()
    message (WARNING
        "This is JUCE ${JUCE_VERSION}, and Tallowbright is tested with JUCE ${TALLOWBRIGHT_TESTED_JUCE_VERSION}. "
        "It carries these workarounds of that version's faults and reliances on it; check each again under this one. "
        "A test that fails means the fault is gone: remove the workaround, the test and its line in "
        "cmake/JuceVersion.cmake. "
        "Then set TALLOWBRIGHT_TESTED_JUCE_VERSION there to ${JUCE_VERSION}.${recheck}")
endif ()
