-- One round of the session benchmark, run by scripts/session-bench.sh in ardour7-lua:
--   DIR PERIOD TRACKS SECONDS SETTLE_SECONDS PRIORITY CORES SUBJECT...
-- A 48 kHz session on the "None (Dummy)" backend in real time ("Normal Speed"), its inputs playing pink
-- noise, with TRACKS stereo tracks monitoring them (trim +12 dB, so that the compressors act), PERIOD
-- frames a cycle. Each SUBJECT in turn goes onto every track, one instance each; after SETTLE_SECONDS
-- Ardour's timing statistics of every instance are cleared, and after SECONDS more read back.
-- PRIORITY above 0 puts the engine's threads on SCHED_FIFO at that priority, as a DAW runs them, so that
-- other programs on their cores do not preempt them mid-call; the Dummy backend does not ask for it. CORES
-- (a comma-separated list, or - for none) pins those threads, each to one of them in turn, apart from
-- Ardour's other threads.
-- SUBJECT is LABEL;FORMAT;ID[;CONTROL=VALUE...]: FORMAT LV2 or VST3, ID the URI or class ID, CONTROL
-- a control's name as Ardour lists it and VALUE what Ardour's control takes (VST3: normalised).
-- Prints for each subject one line
--   result<TAB>LABEL<TAB>median µs/call<TAB>mean µs/call<TAB>fastest<TAB>slowest<TAB>DSP load %<TAB>level dB
--   <TAB>speed
-- where the µs are Ardour's averages per call over each instance (median and mean across instances,
-- the fastest and slowest single calls), and the level is the first track's RMS after the plug-in
-- minus that without it; speed is the engine's time over the wall clock's while timed (1: real time kept).

local dir, period, tracks, seconds, settle, priority, cores = arg[1], tonumber(arg[2]), tonumber(arg[3]),
    tonumber(arg[4]), tonumber(arg[5]), tonumber(arg[6]), arg[7]
local rate = 48000
local trim_db = 12

local function fail(message)
    error(message, 0)
end

local function note(text)
    io.stderr:write(string.format("session-bench.lua %s: %s\n", os.date("%H:%M:%S"), text))
end

local function cycles(s)
    return math.max(1, math.floor(s * rate / period + 0.5))
end

-- Waits `s` seconds and returns how far the engine got in them, in seconds of its time. Sleeping rather
-- than Ardour's wait for process cycles, which polls and would take a core from the engine.
local function run_for(s)
    local start = AudioEngine:processed_samples()
    os.execute(string.format("sleep %.3f", s))
    local ran = (AudioEngine:processed_samples() - start) / rate
    if ran < 0.1 * s then
        fail(string.format("the engine ran %.2f s in %.2f s", ran, s))
    end
    return ran
end

local function parse_subject(text)
    local fields = {}
    for field in text:gmatch("[^;]+") do
        fields[#fields + 1] = field
    end
    local subject = { label = fields[1], format = fields[2], id = fields[3], controls = {} }
    for i = 4, #fields do
        local name, value = fields[i]:match("^(.+)=([^=]+)$")
        if not name then
            fail("bad control setting " .. fields[i])
        end
        subject.controls[#subject.controls + 1] = { name = name, value = tonumber(value) }
    end
    return subject
end

local function plugin_type(format)
    if format == "LV2" then
        return ARDOUR.PluginType.LV2
    elseif format == "VST3" then
        return ARDOUR.PluginType.VST3
    end
    fail("unknown plug-in format " .. format)
end

-- The plug-in's control by the name Ardour lists it under.
local function find_control(proc, name)
    local automatable = proc:to_automatable()
    for parameter in automatable:all_automatable_params():iter() do
        local control = automatable:automation_control(parameter, false)
        if not control:isnil() and control:name() == name then
            return control
        end
    end
    fail("no control named " .. name)
end

local backend = AudioEngine:set_backend("None (Dummy)", "", "")
if not backend then
    fail("the None (Dummy) backend is not available")
end
if backend:set_driver("Normal Speed") ~= 0 or backend:set_device_name("Pink Noise") ~= 0 or
    backend:set_buffer_size(period) ~= 0 then
    fail("the Dummy backend refused real time, pink noise or a period of " .. period)
end
if not create_session(dir, "bench", rate) then
    fail("could not create the session " .. dir)
end
if Session:get_block_size() ~= period then
    fail("the session runs " .. Session:get_block_size() .. "-frame periods, not " .. period)
end

note("session made")
local captures = C.StringVector()
AudioEngine:get_physical_inputs(ARDOUR.DataType("audio"), captures, 0, 0)
if captures:size() < 2 then
    fail("the Dummy backend has no stereo input")
end
local track_list = Session:new_audio_track(2, 2, nil, tracks, "Noise", ARDOUR.PresentationInfo.max_order,
    ARDOUR.TrackMode.Normal, true)
note(tracks .. " tracks made")
local all_tracks = {}
for track in track_list:iter() do
    local k = #all_tracks
    track:input():disconnect_all(nil)
    -- The Dummy's inputs in pairs, so that neighbouring tracks play different noise.
    for c = 0, 1 do
        if track:input():audio(c):connect(captures:at((2 * k + c) % captures:size())) ~= 0 then
            fail("could not connect a track's input")
        end
    end
    track:monitoring_control():set_value(ARDOUR.MonitorChoice.MonitorInput, PBD.GroupControlDisposition.NoGroup)
    track:trim_control():set_value(ARDOUR.DSP.dB_to_coefficient(trim_db), PBD.GroupControlDisposition.NoGroup)
    all_tracks[#all_tracks + 1] = track
end
if #all_tracks ~= tracks then
    fail("Ardour made " .. #all_tracks .. " tracks, not " .. tracks)
end

-- The first track's level after its plug-in, on K-meter RMS over a second.
local probe = all_tracks[1]
probe:peak_meter():set_meter_type(ARDOUR.MeterType.MeterKrms)
probe:set_meter_point(ARDOUR.MeterPoint.MeterPreFader)
local function probe_level()
    run_for(1)
    return (probe:peak_meter():meter_level(0, ARDOUR.MeterType.MeterKrms) +
        probe:peak_meter():meter_level(1, ARDOUR.MeterType.MeterKrms)) / 2
end

local function measure(subject)
    local procs = {}
    for _, track in ipairs(all_tracks) do
        local proc = ARDOUR.LuaAPI.new_plugin(Session, subject.id, plugin_type(subject.format), "")
        if proc:isnil() then
            fail(subject.format .. " plug-in " .. subject.id .. " not found")
        end
        if track:add_processor_by_index(proc, 0, nil, true) ~= 0 then
            fail("could not insert " .. subject.label)
        end
        for _, setting in ipairs(subject.controls) do
            find_control(proc, setting.name):set_value(setting.value, PBD.GroupControlDisposition.NoGroup)
        end
        procs[#procs + 1] = proc
    end

    note(subject.label .. " on every track")
    run_for(settle)
    for _, proc in ipairs(procs) do
        proc:to_insert():clear_stats()
    end
    local speed = run_for(seconds) / seconds
    local averages, fastest, slowest = {}, math.huge, 0
    for _, proc in ipairs(procs) do
        local ok, stats = proc:to_insert():get_stats(0, 0, 0, 0)
        if not ok then
            fail(subject.label .. ": Ardour has no timing statistics for an instance")
        end
        fastest = math.min(fastest, stats[1])
        slowest = math.max(slowest, stats[2])
        averages[#averages + 1] = stats[3]
    end
    local dsp_load = AudioEngine:get_dsp_load()

    local with_plugin = probe_level()
    procs[1]:deactivate()
    local without_plugin = probe_level()

    for i, track in ipairs(all_tracks) do
        track:remove_processor(procs[i], nil, true)
    end
    table.sort(averages)
    local sum = 0
    for _, a in ipairs(averages) do
        sum = sum + a
    end
    local median = #averages % 2 == 1 and averages[(#averages + 1) // 2] or
        (averages[#averages // 2] + averages[#averages // 2 + 1]) / 2
    print(string.format("result\t%s\t%.3f\t%.3f\t%d\t%d\t%.1f\t%.2f\t%.3f", subject.label, median,
        sum / #averages, fastest, slowest, dsp_load, with_plugin - without_plugin, speed))
end

-- The process thread and the graph's threads, by the names Ardour gives them (the process thread waits
-- while the graph runs, so it shares the first core with the graph's first thread); the shell's parent
-- is us.
if priority > 0 or cores ~= "-" then
    local script = [[set -e; i=0; n=$(echo "$CORES" | tr , ' ' | wc -w)
        for t in $(ls /proc/$PPID/task | sort -n); do
            case $(cat "/proc/$PPID/task/$t/comm") in
                audioengine | RT-*)
                    [ "$PRIORITY" -le 0 ] || chrt -f -p "$PRIORITY" "$t" >/dev/null
                    if [ "$CORES" != - ]; then
                        taskset -p -c "$(echo "$CORES" | cut -d, -f$((i % n + 1)))" "$t" >/dev/null
                        case $(cat "/proc/$PPID/task/$t/comm") in RT-*) i=$((i + 1)) ;; esac
                    fi ;;
            esac
        done]]
    if not os.execute(string.format("PRIORITY=%d; CORES=%s; ", priority, cores) .. script) then
        fail("could not give the engine's threads real-time priority or their cores (chrt, taskset)")
    end
end

run_for(1)
for i = 8, #arg do
    measure(parse_subject(arg[i]))
end
