-- Tallowbright in an Ardour session, made and read through Ardour's own Lua API (ardour7-lua, on the
-- "None (Dummy)" backend). Run by ardour-test.sh:
--   create DIR NAME FRAMES FORMAT PLUGIN_ID [SETTING...]
--     a 48 kHz session with one stereo track "Input" whose playlist holds a FRAMES-long region, the
--     session range around it; Tallowbright inserted on the track as FORMAT (LV2 or VST3; "none" for
--     none), the settings given through the plug-in's controls; saved.
--   preset DIR NAME FORMAT PLUGIN_ID VST3_DIR STATE_FILE NAMES_FILE LABEL [SETTING...]
--     reopens the session, looks up every preset named in NAMES_FILE (one a line) as Ardour's preset menu
--     does, loads the one labelled LABEL through Ardour and reads the values back as check does.
--   check DIR NAME FORMAT PLUGIN_ID VST3_DIR STATE_FILE [SETTING...]
--     reopens the session and checks that its track holds the region and the plug-in (a VST3 one from
--     VST3_DIR), prints every parameter's value as Ardour's controls read it and fails unless each is as
--     expected. LV2: the session is also saved again and the state that the reopened plug-in gives
--     Ardour is written to STATE_FILE, for the caller to read with tallowbright-render.
--   check-state DIR NAME FORMAT PLUGIN_ID VST3_DIR STATE_FILE [SETTING...]
--     as check, but only the plug-in's state is written, its controls not compared: for a session saved
--     by the first LV2 build, whose settings live in the plug-in's state and not in Ardour's controls.
-- SETTING is ID|Name|low|high|value: the raw range and value as tallowbright-render --list-params
-- prints them. PLUGIN_ID is the LV2 URI or the VST3 class ID.
-- Headless Ardour has no file import: the region is a bounce of the empty track, whose two mono source
-- files (input%L.wav, input%R.wav) the caller then overwrites with the test signal, same length.

local mode = arg[1]
local track_name = "Input"

local function fail(message)
    error(message, 0)
end

local function plugin_type(format)
    if format == "LV2" then
        return ARDOUR.PluginType.LV2
    elseif format == "VST3" then
        return ARDOUR.PluginType.VST3
    end
    fail("unknown plug-in format " .. format)
end

local function parse_settings(first)
    local settings = {}
    for i = first, #arg do
        local id, name, low, high, value = arg[i]:match("^([^|]+)|([^|]+)|([^|]+)|([^|]+)|([^|]+)$")
        if not id then
            fail("bad setting " .. arg[i])
        end
        settings[#settings + 1] = { id = id, name = name, low = tonumber(low), high = tonumber(high), value = tonumber(value) }
    end
    return settings
end

-- The plug-in's control for a setting, by the name the plug-in gives it (the LV2 port's name, the VST3
-- parameter's title): Ardour lists both by position.
local function find_control(proc, format, plugin_id, setting)
    local wanted = setting.name
    local automatable = proc:to_automatable()
    local found = nil
    for parameter in automatable:all_automatable_params():iter() do
        local control = automatable:automation_control(parameter, false)
        if not control:isnil() and control:name() == wanted then
            if found then
                fail("two controls named " .. wanted)
            end
            found = control
        end
    end
    if not found then
        fail(format .. ": no control named " .. wanted)
    end
    return found
end

-- LV2 ports carry the raw value; VST3 parameters the normalised one (all of them linear here).
local function host_value(format, setting, raw)
    if format == "LV2" then
        return raw
    end
    return (raw - setting.low) / (setting.high - setting.low)
end

local function raw_value(format, setting, host)
    if format == "LV2" then
        return host
    end
    return setting.low + host * (setting.high - setting.low)
end

local function the_track()
    local route = Session:route_by_name(track_name)
    if route:isnil() or route:to_track():isnil() then
        fail("the session has no track " .. track_name)
    end
    return route:to_track()
end

-- The track's Tallowbright, checked by identity: the LV2 URI or VST3 class ID (and, for VST3, the
-- module from the folder under test). nil when the track has no plug-in at all.
local function the_plugin(track, format, plugin_id, vst3_dir)
    local found = nil
    local i = 0
    while true do
        local proc = track:nth_plugin(i)
        if proc:isnil() then
            break
        end
        local info = proc:to_insert():plugin(0):get_info()
        if info.unique_id ~= plugin_id or info.type ~= plugin_type(format) then
            fail(string.format("unexpected plug-in on the track: %s (%s)", info.name, info.unique_id))
        end
        if vst3_dir and info.path:sub(1, #vst3_dir + 1) ~= vst3_dir .. "/" then
            fail("the VST3 plug-in came from " .. info.path .. ", not from " .. vst3_dir)
        end
        found = proc
        i = i + 1
    end
    if i > 1 then
        fail("the track holds " .. i .. " plug-ins")
    end
    return found
end

local function read_file(path)
    local file = io.open(path, "rb")
    if not file then
        fail("cannot read " .. path)
    end
    local text = file:read("a")
    file:close()
    return text
end

-- The plug-in's state bytes from Ardour's saved LV2 state: the framework's wrapper stores them as one
-- string, "<size>.<characters>", six bits a character, least significant bits first.
local function lv2_state_bytes(dir, name, proc)
    local id = proc:to_stateful():id():to_s()
    local session_file = read_file(dir .. "/" .. name .. ".ardour")
    local at = session_file:find('<Processor id="' .. id .. '"', 1, true)
    local state_dir = at and session_file:match('state%-dir="([^"]+)"', at)
    if not state_dir then
        fail("the session names no LV2 state folder for the plug-in")
    end
    local ttl = read_file(dir .. "/plugins/" .. id .. "/" .. state_dir .. "/state.ttl")
    local size, encoded = ttl:match(':StateString>%s*"(%d+)%.([^"]*)"')
    if not size then
        fail("the plug-in's LV2 state holds no state string")
    end
    local alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
    local bytes, bits, count = {}, 0, 0
    for c in encoded:gmatch(".") do
        bits = bits | ((alphabet:find(c, 1, true) - 1) << count)
        count = count + 6
        while count >= 8 do
            bytes[#bytes + 1] = string.char(bits & 0xff)
            bits, count = bits >> 8, count - 8
        end
    end
    local state = table.concat(bytes)
    if #state < tonumber(size) then
        fail("the plug-in's LV2 state string is cut short")
    end
    return state:sub(1, tonumber(size))
end

local function start_engine()
    if not AudioEngine:set_backend("None (Dummy)", "", "") then
        fail("the None (Dummy) backend is not available")
    end
end

local function create(dir, name, frames, format, plugin_id, settings)
    start_engine()
    if not create_session(dir, name, 48000) then
        fail("could not create the session " .. dir)
    end
    local track = Session:new_audio_track(2, 2, nil, 1, track_name, ARDOUR.PresentationInfo.max_order,
        ARDOUR.TrackMode.Normal, true):front()
    local region = track:bounce_range(0, frames, ARDOUR.InterThreadInfo(), ARDOUR.LuaAPI.nil_proc(), false, "input")
    if region:isnil() then
        fail("the bounce made no region")
    end

    -- Added as an inserted file is: Ardour then sets the session range (the export's extent) around it.
    local playlist = track:playlist()
    Session:begin_reversible_command("insert file")
    playlist:to_stateful():clear_changes()
    playlist:add_region(region, Temporal.timepos_t(0), 1, false, 0, 0, false)
    Session:add_stateful_diff_command(playlist:to_statefuldestructible())
    Session:commit_reversible_command(nil)
    -- The short fades Ardour gives a new region would shape the signal's ends.
    for r in playlist:region_list():iter() do
        r:to_audioregion():set_fade_in_active(false)
        r:to_audioregion():set_fade_out_active(false)
    end

    if format ~= "none" then
        local proc = ARDOUR.LuaAPI.new_plugin(Session, plugin_id, plugin_type(format), "")
        if proc:isnil() then
            fail(format .. " plug-in " .. plugin_id .. " not found")
        end
        if track:add_processor_by_index(proc, 0, nil, true) ~= 0 then
            fail("could not insert the plug-in")
        end
        for _, setting in ipairs(settings) do
            find_control(proc, format, plugin_id, setting):set_value(host_value(format, setting, setting.value),
                PBD.GroupControlDisposition.NoGroup)
        end
        -- An LV2 port's value reaches the plug-in with its next run.
        if not ARDOUR.LuaAPI.wait_for_process_callback(8, 10000) then
            fail("the engine did not run")
        end
    end

    if Session:save_state("", false, false, false, false, false) ~= 0 then
        fail("could not save the session")
    end
    print("created " .. dir .. " (" .. format .. ")")
end

local check_values

local function check(dir, name, format, plugin_id, vst3_dir, state_file, settings, state_only)
    start_engine()
    if not load_session(dir, name) then
        fail("could not open the session " .. dir)
    end
    local range = Session:locations():session_range_location()
    if not range then
        fail("the session has no session range")
    end
    print(string.format("session range %d to %d, block size %d", range:start():samples(), range:_end():samples(),
        Session:get_block_size()))
    local track = the_track()
    local regions = track:playlist():region_list()
    if regions:size() ~= 1 then
        fail("the track holds " .. regions:size() .. " regions")
    end

    local proc = the_plugin(track, format, plugin_id, format == "VST3" and vst3_dir or nil)
    if format == "none" then
        print("OK")
        return
    end
    if not proc then
        fail("the track holds no plug-in")
    end
    if not proc:active() then
        fail("the plug-in is not active")
    end

    check_values(dir, name, format, plugin_id, proc, state_file, state_only and {} or settings)
end

-- Every parameter's value as Ardour's controls hold it, each as expected; for LV2 also the state the
-- plug-in gives, written to STATE_FILE.
check_values = function(dir, name, format, plugin_id, proc, state_file, settings)
    if format == "LV2" then
        -- The state the plug-in gives once it has run in this process.
        if not ARDOUR.LuaAPI.wait_for_process_callback(8, 10000) then
            fail("the engine did not run")
        end
        if Session:save_state("", false, false, false, false, false) ~= 0 then
            fail("could not save the session again")
        end
        local file = io.open(state_file, "wb")
        if not file then
            fail("cannot write " .. state_file)
        end
        file:write(lv2_state_bytes(dir, name, proc))
        file:close()
    end

    local wrong = 0
    for _, setting in ipairs(settings) do
        local got = raw_value(format, setting, find_control(proc, format, plugin_id, setting):get_value())
        local ok = math.abs(got - setting.value) <= 1e-4 * (setting.high - setting.low)
        print(string.format("%s: %s = %.6g (expected %g)%s", format, setting.id, got, setting.value, ok and "" or "  WRONG"))
        if not ok then
            wrong = wrong + 1
        end
    end
    if wrong > 0 then
        fail(wrong .. " values did not come back")
    end
    print("OK")
end

-- The factory presets as Ardour lists them; the one labelled PRESET loaded through Ardour, then its values
-- read back as check does (VST3 through Ardour's controls, LV2 through the plug-in's state).
local function preset(dir, name, format, plugin_id, vst3_dir, state_file, names_file, label, settings)
    start_engine()
    if not load_session(dir, name) then
        fail("could not open the session " .. dir)
    end
    local proc = the_plugin(the_track(), format, plugin_id, format == "VST3" and vst3_dir or nil)
    if not proc then
        fail("the track holds no plug-in")
    end
    local plugin = proc:to_insert():plugin(0)
    -- Each factory preset by its label, as Ardour's preset menu shows them (its Lua API has no list of a
    -- VST3's presets, only the lookup).
    local listed = 0
    for wanted in io.lines(names_file) do
        local record = plugin:preset_by_label(wanted)
        if record and record.valid then
            print(format .. " preset: " .. record.label)
            listed = listed + 1
        else
            print(format .. " preset missing: " .. wanted)
        end
    end
    print(format .. ": " .. listed .. " presets listed")
    -- Another preset first, as a user chooses one and then another: the second must leave nothing of
    -- the first in the plug-in or in Ardour's controls.
    local first = plugin:preset_by_label("Drum Bus Glue")
    if not first or not first.valid or not plugin:load_preset(first) then
        fail(format .. ": Ardour could not load the preset Drum Bus Glue")
    end
    if not ARDOUR.LuaAPI.wait_for_process_callback(8, 10000) then
        fail("the engine did not run")
    end
    local record = plugin:preset_by_label(label)
    if not record or not record.valid then
        fail(format .. ": Ardour has no preset labelled " .. label)
    end
    if not plugin:load_preset(record) then
        fail(format .. ": Ardour could not load the preset " .. label)
    end
    if not ARDOUR.LuaAPI.wait_for_process_callback(8, 10000) then
        fail("the engine did not run")
    end
    check_values(dir, name, format, plugin_id, proc, state_file, settings)
end

if mode == "create" then
    create(arg[2], arg[3], tonumber(arg[4]), arg[5], arg[6], parse_settings(7))
elseif mode == "check" or mode == "check-state" then
    check(arg[2], arg[3], arg[4], arg[5], arg[6], arg[7], parse_settings(8), mode == "check-state")
elseif mode == "preset" then
    preset(arg[2], arg[3], arg[4], arg[5], arg[6], arg[7], arg[8], arg[9], parse_settings(10))
else
    fail("usage: ardour-session.lua create|check|check-state|preset ...")
end
