#!/usr/bin/env bash
# Tallowbright in Debian's Audacity 3.2, driven the way a user's script drives it: through the scripting
# pipe of mod-script-pipe, in a real window under an X display, with a private HOME so that no setting of
# the user's is read or changed.
#  - Audacity's first scan of the plug-ins finds the plug-in by its URI and does not mark it incompatible.
#    The scan instantiates every new LV2 once, at 44100 Hz, in a child Audacity process; a plug-in that
#    fails there, or crashes that child or keeps it busy for 30 s, is recorded as invalid and disabled;
#  - a test signal imported into Audacity, processed by the plug-in and exported as 32-bit float WAV keeps
#    its rate and exact length, and equals the reference renderer's output for the same settings within
#    -80 dBFS (peak of the difference): once with settings, once with a factory preset chosen by name.
# Audacity 3.2 names an LV2 effect's command after the plug-in's name, CamelCased with the rest of each
# word lowered ("ZamCompX2" gives "Zamcompx2"). The command takes no port values: Audacity 3.2 accepts
# them and drops them, as its generic parameter parser knows no LV2 port (a known fault of 3.2). It takes
# only a preset: Use_Preset="Factory Preset:NAME", or "User Preset:NAME" for one saved by the user. So the
# settings are saved as a user preset, as the effect's dialog saves one: in pluginsettings.cfg, every input
# port by its name (not its symbol), spaces as underscores. Audacity needs every port there; with one
# missing or out of range it shows a modal message and runs on other values. Of a factory preset Audacity
# applies only the port values (the state it stores reaches only a plug-in whose dialog is open), so a
# preset must carry them.
# Effects whose names give the same command (LADSPA and VST builds of the same plug-in, say) share it,
# and the one the registry lists first runs: the others are disabled in the test's registry.
# Each run starts Audacity anew, with no project to recover.
# Usage: audacity-test.sh LV2_DIR PLUGIN_URI RENDER_PROGRAM
#        audacity-test.sh --zamcompx2    the same checks on Debian's ZamCompX2, against lv2file
# Exits 77 when Audacity is not installed.
set -euo pipefail

if [ "${1:-}" = --zamcompx2 ]; then
    mode=zamcompx2 lv2_dir=/usr/lib/lv2 uri=urn:zamaudio:ZamCompX2 render=""
elif [ $# -eq 3 ]; then
    [ -d "$1" ] || { echo "FAIL: no folder $1" >&2; exit 1; }
    command -v "$3" >/dev/null || { echo "FAIL: no program $3" >&2; exit 1; }
    mode=product lv2_dir=$(cd "$1" && pwd) uri=$2 render=$3
else
    echo "usage: $0 LV2_DIR PLUGIN_URI RENDER_PROGRAM | --zamcompx2" >&2
    exit 2
fi

if ! command -v audacity >/dev/null; then
    echo "SKIP: Audacity (Debian package audacity) is not installed"
    exit 77
fi
needed=(sox soxi lv2info sordi xwininfo setsid ipcs ipcrm)
[ "$mode" = zamcompx2 ] && needed+=(lv2file)
for tool in "${needed[@]}"; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (scripts/setup.sh installs it)" >&2; exit 1; }
done

bar=-80
work=$(mktemp -d)
uid=$(id -u)
to_pipe=/tmp/audacity_script_pipe.to.$uid
from_pipe=/tmp/audacity_script_pipe.from.$uid
config_dir="$work/home/.config/audacity" data_dir="$work/home/.local/share/audacity"
audacity_pid="" xvfb_pid=""

stop_audacity() {
    [ -n "$audacity_pid" ] || return 0
    exec 3>&- 4>&-
    # Its own process group: the scanner children go with it.
    kill -TERM -- "-$audacity_pid" 2>/dev/null || true
    timeout 10 tail --pid="$audacity_pid" -f /dev/null 2>/dev/null || kill -KILL -- "-$audacity_pid" 2>/dev/null || true
    wait "$audacity_pid" 2>/dev/null || true
    audacity_pid=""
    # Killed, it leaves its pipes behind, and its single-instance lock: a shared memory segment and two
    # semaphore sets, keyed (ftok) on its data folder, which would outlive it.
    rm -f "$to_pipe" "$from_pipe"
    [ -d "$data_dir" ] || return 0
    local device inode key
    read -r device inode < <(stat -c '%d %i' "$data_dir")
    key=$(( ((device & 0xff) << 16) | (inode & 0xffff) ))
    if ipcs -m | awk -v key="$(printf '0x%08x' "$key")" '$1 == key && $6 == 0 { found = 1 } END { exit !found }'; then
        ipcrm -M "$(printf '0x%x' "$key")" -S "$(printf '0x%x' $((key | 1 << 24)))" -S "$(printf '0x%x' $((key | 2 << 24)))" 2>/dev/null || true
    fi
}
cleanup() {
    local status=$?
    stop_audacity
    [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
    if [ "$status" -eq 0 ]; then
        rm -rf "$work"
    else
        echo "the test's files are kept in $work" >&2
    fi
}
trap cleanup EXIT
trap 'exit 1' INT TERM
fail() {
    echo "FAIL: $*" >&2
    if [ -s "$work/audacity.log" ]; then
        grep -v -e 'Gdk-CRITICAL' -e '^$' "$work/audacity.log" | tail -n 30 | sed 's/^/audacity: /' >&2
    fi
    exit 1
}
# The names of the windows on the display: a modal dialog that stops Audacity shows among them.
windows() {
    xwininfo -root -tree 2>/dev/null | sed -n 's/^ *0x[0-9a-f]* "\(.*\)": .*/\1/p' | sort -u | paste -sd '|' -
}

# --- the display and Audacity's configuration --------------------------------------------------------
if [ -z "${DISPLAY:-}" ] || ! xwininfo -root >/dev/null 2>&1; then
    command -v Xvfb >/dev/null || fail "no X display, and Xvfb (Debian package xvfb) is not installed"
    Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp 5>"$work/display" >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.2; done
    [ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
    export DISPLAY=":$(head -n 1 "$work/display")"
fi

# TMPDIR too: a crash report goes there.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
    XDG_CACHE_HOME="$work/home/.cache" TMPDIR="$work/tmp"
export LV2_PATH="$lv2_dir"
[ "$lv2_dir" = /usr/lib/lv2 ] || LV2_PATH="$lv2_dir:/usr/lib/lv2"
registry="$config_dir/pluginregistry.cfg"
mkdir -p "$config_dir" "$work/temp" "$TMPDIR"

# The LV2 path Audacity searches: LV2_PATH, then its own defaults. Several bundles may hold one URI;
# the plug-in must be the one in LV2_DIR.
audacity_lv2_path="$LV2_PATH:$HOME/.lv2:/usr/local/lib64/lv2:/usr/lib64/lv2:/usr/local/lib/lv2:/usr/lib/lv2"
LV2_PATH=$audacity_lv2_path lv2info "$uri" >"$work/lv2info.txt" 2>&1 || fail "lv2info does not find $uri on $LV2_PATH"
bundle=$(sed -n 's|^\tBundle: *file://\(.*\)/$|\1|p' "$work/lv2info.txt")
[[ $bundle == "$lv2_dir"/* ]] || fail "$uri is found in $bundle, not in $lv2_dir"

# mod-script-pipe loads only when its status is "enabled" for that very file and modification time;
# settings of another version than the running one would be partly reset, the welcome screen's among them.
module=/usr/lib/audacity/modules/mod-script-pipe.so
[ -f "$module" ] || fail "Audacity's mod-script-pipe module is not at $module"
version=$(dpkg-query -W -f='${Version}' audacity 2>/dev/null | sed 's/^[0-9]*://; s/[+~-].*//')
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "cannot tell Audacity's version (dpkg says \"$version\")"
# The signal: two seconds of pink noise and a sine, another of each on the right, peaking at -12 dBFS.
# Its rate is the project's.
input="$work/input.wav"
sox -R -n -r 48000 -c 2 -e floating-point -b 32 "$input" \
    synth 96000s pinknoise pinknoise synth 96000s sine mix 440 sine mix 550 gain -n -12
rate=$(soxi -r "$input") channels=$(soxi -c "$input") frames=$(soxi -s "$input")
cat >"$config_dir/audacity.cfg" <<EOF
[Version]
Major=${version%%.*}
Minor=$(echo "$version" | cut -d. -f2)
Micro=${version##*.}
[GUI]
ShowSplashScreen=0
[Directories]
TempDir=$work/temp
[Module]
mod-script-pipe=1
[ModulePath]
mod-script-pipe=$module
[ModuleDateTime]
mod-script-pipe=$(date -r "$module" +%Y-%m-%dT%H:%M:%S)
[SamplingRate]
DefaultProjectSampleRate=$rate
DefaultProjectSampleFormatChoice=Format32BitFloat
[FileFormats/ExportFormat_SF1_Type]
WAV_10000=6
EOF
# The last line: WAV exports as 32-bit float (libsndfile's SF_FORMAT_WAV, SF_FORMAT_FLOAT).

# --- the scripting pipe -------------------------------------------------------------------------------
# Audacity's pipes are one pair for each user: another Audacity being scripted would get the commands.
for fd in /proc/[0-9]*/fd/*; do
    target=$(readlink "$fd" 2>/dev/null) || continue
    if [ "$target" = "$to_pipe" ] || [ "$target" = "$from_pipe" ]; then
        holder=${fd#/proc/}
        fail "$target is in use by process ${holder%%/*}: another Audacity is being scripted"
    fi
done

start_audacity() {
    # A killed Audacity leaves its project to recover, and would offer it in a modal dialog.
    rm -rf "$work/temp"/*
    sed -i '/^\[ActiveProjects\]$/,/^\[/{/^\[ActiveProjects\]$/d; /^[^[]/d}' "$config_dir/audacity.cfg"
    rm -f "$to_pipe" "$from_pipe"
    setsid audacity >>"$work/audacity.log" 2>&1 </dev/null &
    audacity_pid=$!
    local _
    for _ in $(seq 300); do
        [ -p "$to_pipe" ] && [ -p "$from_pipe" ] && break
        kill -0 "$audacity_pid" 2>/dev/null || fail "Audacity quit at start"
        sleep 0.1
    done
    [ -p "$to_pipe" ] && [ -p "$from_pipe" ] ||
        fail "Audacity did not open its scripting pipes $to_pipe, $from_pipe within 30 s (is mod-script-pipe enabled?)"
    # Opened for reading and writing, a pipe opens at once. The pipe to Audacity must stay open: the
    # server stops for good at the end of its input.
    exec 3<>"$to_pipe" 4<>"$from_pipe"
}

# read_response SECONDS [probe]: sets $response to the next answer, which ends with "BatchCommand
# finished: ...". Returns 1 if none ends within SECONDS; with "probe", 2 on the empty line that Audacity
# answers before it has a project.
response=""
read_response() {
    local deadline=$((SECONDS + $1)) line left
    response=""
    while left=$((deadline - SECONDS)) && [ "$left" -gt 0 ]; do
        IFS= read -r -t "$left" -u 4 line || return 1
        if [ -z "$response" ] && [ -z "$line" ]; then
            [ "${2:-}" = probe ] && return 2
            continue
        fi
        response+="$line"$'\n'
        if [[ $line == "BatchCommand finished:"* ]]; then
            IFS= read -r -t 2 -u 4 line || true
            return 0
        fi
    done
    return 1
}

# run COMMAND [SECONDS]: the command, answered with OK within SECONDS (60 unless given).
run() {
    local command=$1 seconds=${2:-60}
    # Audacity reads a command line into 1024 bytes: a longer one would arrive as two.
    [ "$(printf '%s' "$command" | wc -c)" -le 1000 ] || fail "the command is too long for Audacity's pipe: $command"
    printf '%s\n' "$command" >&3
    read_response "$seconds" ||
        fail "Audacity did not answer \"$command\" within $seconds s; windows open: $(windows)"
    [[ $response == *"BatchCommand finished: OK"* ]] ||
        fail "Audacity answered \"$command\" with: $response"
}

# wait_ready SECONDS: Audacity has a project and answers commands. Until then the scan runs, or the
# project window is being made, and a command gets an empty line.
wait_ready() {
    local deadline=$((SECONDS + $1)) n=0 status
    while [ "$SECONDS" -lt "$deadline" ]; do
        kill -0 "$audacity_pid" 2>/dev/null || fail "Audacity quit while starting"
        n=$((n + 1))
        printf 'Message: Text=ready-%s\n' "$n" >&3
        while :; do
            status=0
            read_response 3 probe || status=$?
            [ "$status" -eq 0 ] || break
            [[ $response == *"ready-$n"* ]] && return 0
        done
        [ "$status" -eq 2 ] && sleep 1
    done
    fail "Audacity did not become ready to take commands within $1 s; windows open: $(windows)"
}

# registry_entries: each plug-in of Audacity's registry as GROUP|SECTION|PATH|SYMBOL|VENDOR|ENABLED|VALID.
registry_entries() {
    awk '
        function flush() { if (section != "") print group "|" section "|" path "|" symbol "|" vendor "|" enabled "|" valid }
        /^\[pluginregistry\/[^\/]+\/.+\]$/ {
            flush(); section = substr($0, 2, length($0) - 2)
            split(section, part, "/"); group = part[2]
            path = symbol = vendor = enabled = valid = ""; next
        }
        /^\[/ { flush(); section = ""; next }
        section != "" && /^Path=/ { path = substr($0, 6) }
        section != "" && /^Symbol=/ { symbol = substr($0, 8) }
        section != "" && /^Vendor=/ { vendor = substr($0, 8) }
        section != "" && /^Enabled=/ { enabled = substr($0, 9) }
        section != "" && /^Valid=/ { valid = substr($0, 7) }
        END { flush() }' "$registry"
}
# The scripting command of an effect named NAME, as Audacity makes it.
command_id() {
    printf '%s\n' "$1" | awk '{ for (i = 1; i <= NF; i++) printf "%s%s", toupper(substr($i, 1, 1)), tolower(substr($i, 2)); print "" }'
}

# --- the first start: Audacity scans the plug-ins -----------------------------------------------------
started=$SECONDS
echo "Audacity $version; display $DISPLAY; LV2_PATH=$LV2_PATH"
start_audacity
wait_ready 900
echo "first start, with the plug-in scan: $((SECONDS - started)) s"
stop_audacity
[ -f "$registry" ] || fail "Audacity wrote no plug-in registry ($registry)"

mapfile -t entries < <(registry_entries | awk -F'|' -v uri="$uri" '$3 == uri')
[ "${#entries[@]}" -gt 0 ] || fail "Audacity's scan did not find $uri (searched $audacity_lv2_path)"
[ "${#entries[@]}" -eq 1 ] || fail "Audacity's registry holds $uri ${#entries[@]} times: ${entries[*]}"
IFS='|' read -r group section _ plugin_symbol plugin_vendor enabled valid <<<"${entries[0]}"
if [ "$group" != Effect ] || [ "$valid" != 1 ]; then
    fail "Audacity's scan marked $uri incompatible (registry: $group, Valid=$valid, Enabled=$enabled):" \
        "its scanner process could not load or instantiate the plug-in, or crashed or hung on it"
fi
if [ "$mode" = product ] && { [ "$plugin_symbol" != Tallowbright ] || [ "$plugin_vendor" != "Emberline Audio" ]; }; then
    fail "Audacity lists $uri as \"$plugin_symbol\" by \"$plugin_vendor\", not \"Tallowbright\" by \"Emberline Audio\""
fi
effect=$(command_id "$plugin_symbol")
echo "registered: \"$plugin_symbol\" by \"$plugin_vendor\", Enabled=$enabled Valid=$valid; its command: $effect"

# The plug-in enabled; every other effect whose name gives the same command disabled.
mapfile -t others < <(registry_entries | awk -F'|' -v uri="$uri" '$1 == "Effect" && $3 != uri && $6 == 1 { print $2 "|" $4 "|" $3 }' |
    while IFS='|' read -r other_section other_symbol other_path; do
        [ "$(command_id "$other_symbol")" != "$effect" ] || printf '%s|%s\n' "$other_section" "$other_path"
    done)
for other in "${others[@]}"; do echo "disabled, as its command is also $effect: ${other#*|}"; done
awk -v ours="$section" -v others="$(printf '%s\n' "${others[@]%%|*}")" '
    BEGIN { n = split(others, list, "\n"); for (i = 1; i <= n; i++) if (list[i] != "") off[list[i]] = 1 }
    /^\[/ { current = substr($0, 2, length($0) - 2) }
    /^Enabled=/ && current == ours { $0 = "Enabled=1" }
    /^Enabled=/ && (current in off) { $0 = "Enabled=0" }
    { print }' "$registry" >"$registry.new"
mv "$registry.new" "$registry"

# --- the comparisons ----------------------------------------------------------------------------------
# The plug-in's input control ports as SYMBOL|NAME|VALUE|LOW|HIGH: VALUE is the default and LOW..HIGH the
# range that Audacity gives a port (0 to 1 where the plug-in gives none).
mapfile -t ports < <(awk '
    function flush() {
        if (input && control && symbol != "") {
            low = min != "" ? min : 0; high = max != "" ? max : 1
            print symbol "|" name "|" (def != "" ? def : min != "" ? min : max != "" ? max : 0) "|" low "|" high
        }
        input = control = 0; symbol = name = def = min = max = ""
    }
    /^\tPort [0-9]+:$/ { flush(); in_port = 1; next }
    !in_port { next }
    /lv2core#InputPort$/ { input = 1 }
    /lv2core#ControlPort$/ { control = 1 }
    /^\t\tSymbol:/ { symbol = $2 }
    /^\t\tName:/ { sub(/^\t\tName: */, ""); name = $0 }
    /^\t\tDefault:/ { def = $2 }
    /^\t\tMinimum:/ { min = $2 }
    /^\t\tMaximum:/ { max = $2 }
    END { flush() }' "$work/lv2info.txt")
[ "${#ports[@]}" -gt 0 ] || fail "lv2info lists no input control port of $uri"
presets=$(awk '/^\tPresets:/ { on = 1; next } on && /^\t +[^ ]/ { sub(/^[\t ]+/, ""); print; next } { on = 0 }' "$work/lv2info.txt")

# preset_values NAME: the port values that the preset NAME of the plug-in's bundle stores, as SYMBOL=VALUE.
preset_values() {
    local file preset
    for file in "$bundle"/*.ttl; do sordi -o ntriples "$file" "file://$file"; done >"$work/bundle.nt"
    preset=$(awk -v label="\"$1\"" -v uri="<$uri>" '
        $2 == "<http://www.w3.org/2000/01/rdf-schema#label>" { l = $0; sub(/^[^ ]+ [^ ]+ /, "", l); sub(/ \.$/, "", l); if (l == label) named[$1] = 1 }
        $2 == "<http://lv2plug.in/ns/lv2core#appliesTo>" && $3 == uri { applies[$1] = 1 }
        END { for (p in named) if (p in applies) print p }' "$work/bundle.nt")
    [ -n "$preset" ] || return 0
    # Blank nodes are named anew in each file: a port is looked up in the file that lists it.
    for file in "$bundle"/*.ttl; do
        sordi -o ntriples "$file" "file://$file" | awk -v preset="$preset" '
            $1 == preset && $2 == "<http://lv2plug.in/ns/lv2core#port>" { port[$3] = 1 }
            $2 == "<http://lv2plug.in/ns/lv2core#symbol>" { s = $3; sub(/^"/, "", s); sub(/".*$/, "", s); symbol[$1] = s }
            $2 == "<http://lv2plug.in/ns/ext/presets#value>" { v = $3; sub(/^"/, "", v); sub(/".*$/, "", v); value[$1] = v }
            END { for (b in port) if ((b in symbol) && (b in value)) print symbol[b] "=" value[b] }'
    done
}

# save_user_preset NAME SYMBOL=VALUE...: the plug-in's user preset NAME, every input port at its default
# but those given, as Audacity's effect dialog would save it.
save_user_preset() {
    local name=$1 p symbol port_name value low high key keys=" " parameters=""
    shift
    local -A given=()
    for p in "$@"; do given[${p%%=*}]=${p#*=}; done
    for p in "${ports[@]}"; do
        IFS='|' read -r symbol port_name value low high <<<"$p"
        key=${port_name//[ \/\\:=]/_}
        [[ $keys != *" $key "* ]] || fail "two control ports of $uri are both called $key in Audacity"
        keys+="$key "
        if [ -n "${given[$symbol]+set}" ]; then
            value=${given[$symbol]}
            unset "given[$symbol]"
            awk -v v="$value" -v low="$low" -v high="$high" 'BEGIN { exit !(v + 0 >= low + 0 && v + 0 <= high + 0) }' ||
                fail "$symbol=$value is out of the port's range, $low to $high"
        fi
        parameters+="$key=\"$value\" "
    done
    [ "${#given[@]}" -eq 0 ] || fail "$uri has no input control port ${!given[*]}"
    # Audacity keeps a plug-in's settings under "Effect_LV2_VENDOR_NAME", base64-encoded, in a group name
    # that the settings file escapes as wxWidgets does.
    local group
    group=$(printf 'pluginsettings/base64:%s/private/UserPresets/%s' \
        "$(printf 'Effect_LV2_%s_%s' "$plugin_vendor" "$plugin_symbol" | base64 -w 0)" "$name" | sed 's|[^A-Za-z0-9@_/!.*%()-]|\\&|g')
    printf '[%s]\nParameters=%s\n' "$group" "${parameters% }" >>"$config_dir/pluginsettings.cfg"
}

peak_db() { sox "$@" -n stats 2>&1 | awk '/^Pk lev dB/ { print $4 }'; }
passed=0 failed=0

# check_effect LABEL SETTING... -- REFERENCE_COMMAND...
# Applies the plug-in in Audacity with the SETTINGs, each SYMBOL=VALUE, or "preset:NAME" for a factory
# preset, and compares the export with what REFERENCE_COMMAND writes; its arguments {in} and {out} stand
# for the input and the reference file.
check_effect() {
    local label=$1 out ref arg preset="" use
    shift
    local -a settings=() reference=()
    while [ "$1" != -- ]; do
        if [[ $1 == preset:* ]]; then preset=${1#preset:}; else settings+=("$1"); fi
        shift
    done
    shift
    out="$work/$label-audacity.wav" ref="$work/$label-reference.wav"
    for arg in "$@"; do
        arg=${arg//\{in\}/$input}
        reference+=("${arg//\{out\}/$ref}")
    done

    if [ -n "$preset" ]; then
        grep -Fxq -- "$preset" <<<"$presets" || fail "$uri has no preset \"$preset\" (its presets: $(paste -sd '|' - <<<"$presets"))"
        [ -n "$(preset_values "$preset")" ] ||
            fail "the preset \"$preset\" stores no port values in $bundle: Audacity applies no other part of a preset"
        use="Factory Preset:$preset"
    else
        save_user_preset "$label" "${settings[@]}"
        use="User Preset:$label"
    fi

    start_audacity
    wait_ready 120
    run "Import2: Filename=\"$input\""
    run "SetProject: Rate=$rate"
    run "SelectAll:"
    run "$effect: Use_Preset=\"$use\"" 120
    run "Export2: Filename=\"$out\" NumChannels=$channels" 120
    stop_audacity

    timeout 300 "${reference[@]}" >"$work/$label-reference.log" 2>&1 ||
        fail "the reference command failed: ${reference[*]}: $(tail -n 5 "$work/$label-reference.log")"
    [ -f "$out" ] || fail "Audacity exported nothing to $out"
    local got want
    got="$(soxi -r "$out" 2>/dev/null) Hz, $(soxi -c "$out" 2>/dev/null) channels, $(soxi -s "$out" 2>/dev/null) frames, $(soxi -e "$out" 2>/dev/null) $(soxi -b "$out" 2>/dev/null)-bit"
    want="$rate Hz, $channels channels, $frames frames, Floating Point PCM 32-bit"
    if [ "$got" != "$want" ]; then
        echo "FAIL $label: Audacity's export has $got, the input $want"
        failed=$((failed + 1))
        return
    fi
    local difference processed
    difference=$(peak_db -m -v 1 "$ref" -v -1 "$out")
    processed=$(peak_db -m -v 1 "$input" -v -1 "$out")
    echo "$label: Audacity's output minus the reference: peak $difference dBFS (bar: $bar);" \
        "Audacity's output minus the input: peak $processed dBFS"
    if ! awk -v d="$processed" -v bar="$bar" 'BEGIN { exit !(d != "-inf" && d + 0 > bar + 20) }'; then
        # An effect that changes the signal less than this could not be told from no processing at all.
        echo "FAIL $label: the output is the input (${processed} dBFS apart): the plug-in did not process it"
        failed=$((failed + 1))
    elif awk -v d="$difference" -v bar="$bar" 'BEGIN { exit !(d == "-inf" || d + 0 < bar) }'; then
        echo "PASS $label"
        passed=$((passed + 1))
    else
        echo "FAIL $label: Audacity's output differs from the reference by $difference dBFS"
        failed=$((failed + 1))
    fi
}

if [ "$mode" = zamcompx2 ]; then
    # lv2file connects the file's two channels to the two main inputs; the side-chain input stays silent,
    # as in Audacity, which feeds a third input nothing but zeros for a stereo track. ZamCompX2's output
    # depends on the block size (by -43 dBFS between 512 and 8192 frames with PoppySnare's slew): lv2file
    # runs it in Audacity's blocks, 8192 frames, the default of its LV2 buffer size.
    lv2file_args=(lv2file -b 8192 -i {in} -o {out} -c 1:lv2_audio_in_1 -c 2:lv2_audio_in_2)
    mapfile -t preset_args < <(preset_values PoppySnare | sed 's/=/:/; s/^/-p\n/')
    check_effect settings thr=-30 rat=8 -- "${lv2file_args[@]}" -p thr:-30 -p rat:8 "$uri"
    check_effect preset preset:PoppySnare -- "${lv2file_args[@]}" "${preset_args[@]}" "$uri"
else
    # Audacity hands an LV2 effect blocks of 8192 frames and gives it no block length to prepare for, so
    # the plug-in runs them in its own pieces of 4096; Volume Match (on here) measures once a block, so
    # the renderer runs in the same pieces.
    check_effect settings DRIVE=60 -- "$render" {in} {out} --set DRIVE=60 --block 4096 --quiet
    check_effect preset "preset:Parallel Crush" -- "$render" {in} {out} --preset "Parallel Crush" --quiet
fi

echo "$passed passed, $failed failed"
if [ "$failed" -ne 0 ]; then
    echo "FAIL"
    exit 1
fi
echo "PASS"
