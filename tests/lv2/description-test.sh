#!/usr/bin/env bash
# The installed LV2 description, read by Debian's own tools:
#  - lv2ls finds the plug-in by its URI on an LV2_PATH holding only the install;
#  - sord_validate (through lv2_validate, against the installed LV2 schemas) reports no error;
#  - the 38 parameters are control ports named by their IDs; every scale point lies in its port's range,
#    the defaults are among the listed values, "All" of the FET ratio is listed as 4 and the stage order
#    lists its 120 orders (sordi parses the Turtle; nothing here reads it as text).
# Usage: description-test.sh LV2_DIR PLUGIN_URI
set -euo pipefail
lv2_dir=$(cd "$1" && pwd) uri=$2
bundle="$lv2_dir/Tallowbright.lv2"
fail() { echo "FAIL: $*" >&2; exit 1; }

LV2_PATH="$lv2_dir" lv2ls | grep -qxF "$uri" || fail "lv2ls does not list $uri under $lv2_dir"

report=$(lv2_validate "$bundle"/manifest.ttl "$bundle"/dsp.ttl "$bundle"/ui.ttl "$bundle"/presets.ttl 2>&1 || true)
echo "$report" | grep -q "^Found 0 errors" || { echo "$report" | grep -v '^Skipping' >&2; fail "sord_validate reports errors"; }

# N-Triples of dsp.ttl: subject predicate object per line.
triples=$(sordi -o ntriples "$bundle/dsp.ttl" "file://$bundle/dsp.ttl")
result=$(echo "$triples" | awk -v base="$uri" '
    function literal(o) { sub(/^"/, "", o); sub(/".*$/, "", o); return o }
    $2 == "<http://lv2plug.in/ns/lv2core#minimum>" { minimum[$1] = literal($3) }
    $2 == "<http://lv2plug.in/ns/lv2core#maximum>" { maximum[$1] = literal($3) }
    $2 == "<http://lv2plug.in/ns/lv2core#default>" { def[$1] = literal($3) }
    $2 == "<http://lv2plug.in/ns/lv2core#scalePoint>" { owner[$3] = $1; points[$1]++ }
    $2 == "<http://www.w3.org/1999/02/22-rdf-syntax-ns#value>" { value[$1] = literal($3) }
    $2 == "<http://www.w3.org/2000/01/rdf-schema#label>" { label[$1] = substr($0, index($0, "\"") + 1); sub(/" .$/, "", label[$1]) }
    $2 == "<http://lv2plug.in/ns/lv2core#symbol>" { port[literal($3)] = $1 }
    $2 == "<http://lv2plug.in/ns/lv2core#portProperty>" && $3 == "<http://lv2plug.in/ns/lv2core#enumeration>" { enumerated[$1] = 1 }
    END {
        errors = 0
        for (p in owner) {
            s = owner[p]
            if (value[p] + 0 < minimum[s] + 0 || value[p] + 0 > maximum[s] + 0) {
                print "scale point \"" label[p] "\" of " s " is " value[p] ", outside " minimum[s] ".." maximum[s]; errors++
            }
            if (value[p] + 0 == def[s] + 0) hasDefault[s] = 1
        }
        for (s in enumerated)
            if (!(s in hasDefault)) { print "the default " def[s] " of " s " is not among its scale points"; errors++ }
        n = split("INPUT DRIVE SAT_TYPE FET_INPUT FET_ATTACK FET_RELEASE FET_RATIO FET_OUTPUT FET_BYPASS FET_SC_HPF FET_SC_LISTEN OPTO_PEAK OPTO_GAIN SC_HPF OPTO_MODE OPTO_BYPASS SC_LISTEN ZEL_GLUE ZEL_SMEAR ZEL_PUSH WIDTH FINAL_WIDTH PRE_WIDTH_HPF POST_WIDTH_HPF SAT_BYPASS PRE_WIDTH_BYPASS POST_WIDTH_BYPASS PRE_WIDTH_SC_LISTEN POST_WIDTH_SC_LISTEN VOL_MATCH LIMIT_ON LIMIT_CEIL OS_RENDER MIX OUTPUT ROUTING_STATE", ids, " ")
        for (i = 1; i <= n; i++)
            if (!(ids[i] in port)) { print "no control port has the symbol " ids[i]; errors++ }
        ratio = port["FET_RATIO"]
        for (p in owner)
            if (owner[p] == ratio && label[p] == "All") allValue = value[p]
        if (allValue != "4") { print "FET_RATIO lists \"All\" as " allValue ", not 4"; errors++ }
        routing = port["ROUTING_STATE"]
        if (points[routing] != 120) { print "ROUTING_STATE lists " points[routing] " orders, not 120"; errors++ }
        print errors " errors, " length(owner) " scale points"
    }')
echo "$result"
echo "$result" | tail -n 1 | grep -q "^0 errors" || fail "scale points"
# Hosts file plug-ins by their class, and list the presets the bundle carries.
# lilv knows the classes from the LV2 core bundle, which Debian installs in /usr/lib/lv2.
info=$(LV2_PATH="$lv2_dir:/usr/lib/lv2" lv2info "$uri")
class=$(echo "$info" | sed -n 's/^[[:space:]]*Class:[[:space:]]*//p' | head -n 1)
[ "$class" = "Compressor Plugin" ] || fail "lv2info files the plug-in under \"$class\", not \"Compressor Plugin\""
presets=$(echo "$info" | awk '/^[[:space:]]*Presets:/ { on = 1; next } on && /^[[:space:]]+[^[:space:]]/ { n++ } on && !/^[[:space:]]/ { on = 0 } END { print n + 0 }')
[ "$presets" -ge 16 ] || fail "lv2info lists $presets presets, not the factory's 16 or more"
echo "lv2info: class $class, $presets presets"
echo "PASS: the installed description validates and lists every parameter as a control port"
