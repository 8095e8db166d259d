#!/usr/bin/env bash
# Speaks the encoder's test sentences with espeak-ng into a folder (default:
# a new temporary one, printed on stdout), alternating a male and a female
# voice and a higher and a lower pitch, one WAVE file per sentence. The audio
# is made on demand and never committed.
#   tools/espeak-sentences.sh [DIR]
set -euo pipefail
command -v espeak-ng >/dev/null || { echo "espeak-ng is not installed (apt-get install espeak-ng)" >&2; exit 1; }
dir="${1:-$(mktemp -d -t zorvik-sentences.XXXXXX)}"
mkdir -p "$dir"

sentences=(
    "The quick brown fox jumps over the lazy dog."
    "Please call Stella and ask her to bring these things with her from the store."
    "A decoder alone cannot make its own test material."
    "She sells sea shells by the sea shore on a sunny morning."
    "Every frame of speech is described by fourteen small numbers."
    "Would you like a cup of tea, or do you prefer coffee?"
    "The rainbow is a division of white light into many beautiful colours."
    "Six thick thistle sticks were found near the old bridge."
    "When the sunlight strikes raindrops in the air, they act as a prism."
    "Turn left at the second traffic light and drive for two miles."
    "My phone number is four, one, five, seven, two, nine, zero."
    "Is it really that late already? We should go home now."
)
# voice, pitch (0-99), speed (words per minute)
voices=("en" "en+f3" "en-us" "en-us+f2")
pitches=(40 60 50 70)
speeds=(160 150 170 155)

for i in "${!sentences[@]}"; do
    v=$((i % ${#voices[@]}))
    name=$(printf "%s/sentence%02d-%s.wav" "$dir" "$((i + 1))" "${voices[$v]//+/_}")
    espeak-ng -v "${voices[$v]}" -p "${pitches[$v]}" -s "${speeds[$v]}" -w "$name" "${sentences[$i]}"
done
echo "$dir"
