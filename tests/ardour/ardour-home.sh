# shellcheck shell=bash
# Sourced by the scripts that run Ardour 7's headless tools on the built plug-ins (tests/ardour/ardour-test.sh,
# scripts/session-bench.sh): Ardour's configuration and caches in a scratch folder, never the user's.

# ardour_home WORK LV2_PATH VST3_DIR [OPTION=VALUE...]: HOME and the XDG folders under WORK, LV2_PATH as
# given, and a configuration that looks for VST3 plug-ins in VST3_DIR, with Ardour's options as given.
ardour_home() {
    local work=$1 lv2_path=$2 vst3_dir=$3 option
    shift 3
    export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" LV2_PATH="$lv2_path"
    mkdir -p "$HOME" "$XDG_CONFIG_HOME/ardour7"
    {
        echo '<?xml version="1.0" encoding="UTF-8"?>'
        echo '<Ardour>'
        echo '  <Config>'
        echo "    <Option name=\"plugin-path-vst3\" value=\"$vst3_dir\"/>"
        for option in "$@"; do
            echo "    <Option name=\"${option%%=*}\" value=\"${option#*=}\"/>"
        done
        echo '  </Config>'
        echo '</Ardour>'
    } >"$XDG_CONFIG_HOME/ardour7/config"
}

# ardour_vst3_class VST3_DIR LOG: scans VST3_DIR/Tallowbright.vst3 with Ardour's scanner and prints the class
# ID the module reports under the product's name and vendor; on failure says why on stderr (the scanner's
# output in LOG) and returns 1. Headless Ardour only reads the VST3 scan cache, which its scanner writes;
# the cache counts only if it is newer than the module by a whole second, which a module installed
# moments ago may not leave.
ardour_vst3_class() {
    local vst3_dir=$1 log=$2 ardour_lib cache module class
    ardour_lib=$(sed -n 's/^export ARDOUR_DLL_PATH=//p' "$(command -v ardour7-lua)")
    if ! LD_LIBRARY_PATH="${ardour_lib:=/usr/lib/ardour7}" "$ardour_lib/ardour-vst3-scanner" -q \
        "$vst3_dir/Tallowbright.vst3" >"$log" 2>&1; then
        echo "Ardour's VST3 scanner could not load $vst3_dir/Tallowbright.vst3" >&2
        return 1
    fi
    if ! cache=$(grep -F -l "module=\"$vst3_dir/Tallowbright.vst3/" "$XDG_CACHE_HOME"/ardour7/vst/*.v3i); then
        echo "Ardour's VST3 scanner left no cache for $vst3_dir/Tallowbright.vst3" >&2
        return 1
    fi
    for module in "$vst3_dir"/Tallowbright.vst3/Contents/*/*.so; do
        if [ "$(stat -c %Y "$cache")" -le "$(stat -c %Y "$module")" ]; then
            touch -d "@$(($(stat -c %Y "$module") + 1))" "$cache"
        fi
    done
    class=$(sed -n 's/.*<VST3Info uid="\([0-9A-F]*\)" name="Tallowbright" vendor="Emberline Audio".*/\1/p' "$cache")
    if [ -z "$class" ]; then
        echo "the VST3 module reports no class \"Tallowbright\" by \"Emberline Audio\"" >&2
        return 1
    fi
    echo "$class"
}

# parse_params FILE: each parameter of a tallowbright-render --list-params table as ID|Name|low|high|value.
parse_params() {
    awk '
        function trim(s) { gsub(/^ +| +$/, "", s); return s }
        NR == 1 { name_at = index($0, "Name"); unit_at = index($0, "Unit"); range_at = index($0, "Range"); default_at = index($0, "Default"); value_at = index($0, "Value"); next }
        substr($0, 1, 1) != " " {
            range = substr($0, range_at, default_at - range_at)
            sub(/^(choice|switch): */, "", range)
            sub(/, step.*$/, "", range)
            split(range, bounds, / (to|or) /)
            split(substr($0, value_at), value, " ")
            print $1 "|" trim(substr($0, name_at, unit_at - name_at)) "|" trim(bounds[1]) "|" trim(bounds[2]) "|" value[1]
        }' "$1"
}
