# Sourced by the batch recipe tests, after $work and $render are set and fail() is defined.
# make_batch: seven short inputs in $work/stems, mono and stereo, one with a space in its name (the
# recipes' globs must keep it whole); a saved state in $work/glue.state; each input's single render
# with that state in $work/ref.
# check_batch OUT SHARES_DIR N: OUT holds exactly the single renders, byte for byte, and the N
# folders SHARES_DIR/1..N, each what one share rendered on its own, hold every input once between
# them, none more than one above another (equal shares).

make_batch() {
    local freqs=(110 220 330 440 550 660 770) names=(a-kick b-bass "c take 2" d-vox e-gtr f-keys g-room) i
    mkdir -p "$work/stems" "$work/ref"
    for i in "${!names[@]}"; do
        sox -R -n -r 48000 -c $((i % 3 == 1 ? 1 : 2)) -b 24 "$work/stems/${names[i]}.wav" \
            synth 0.3 sine "${freqs[i]}" synth 0.3 pinknoise mix gain -6
    done
    "$render" --set OS_RENDER=1 --set DRIVE=35 --set FET_RATIO=4 --set ROUTING_STATE=0 \
        --save-state "$work/glue.state" --quiet
    for i in "$work"/stems/*.wav; do
        "$render" "$i" "$work/ref/$(basename "$i")" --state "$work/glue.state" --quiet
    done
}

check_batch() {
    local out=$1 shares=$2 n=$3 expected actual taken name k counts=()
    expected=$(cd "$work/ref" && ls -A)
    actual=$(cd "$out" && ls -A)
    [ "$actual" = "$expected" ] || fail "the output folder holds"$'\n'"$actual"$'\n'"instead of"$'\n'"$expected"
    while IFS= read -r name; do
        cmp "$work/ref/$name" "$out/$name" || fail "$name differs from its single render"
    done <<<"$expected"
    taken=$(for k in $(seq "$n"); do ls -A "$shares/$k" 2>/dev/null || true; done | sort)
    [ "$taken" = "$(sort <<<"$expected")" ] ||
        fail "the shares took"$'\n'"$taken"$'\n'"instead of each input once:"$'\n'"$expected"
    for k in $(seq "$n"); do counts+=("$(ls -A "$shares/$k" 2>/dev/null | wc -l)"); done
    [ $(printf '%s\n' "${counts[@]}" | sort -n | sed -n '$p') -le $(( $(printf '%s\n' "${counts[@]}" | sort -n | sed -n 1p) + 1 )) ] ||
        fail "unequal shares: ${counts[*]} files"
    echo "$(wc -l <<<"$expected") inputs in shares of ${counts[*]} files; every output equals its single render"
}
