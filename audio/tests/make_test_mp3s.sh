#!/bin/sh
# Makes the MP3 files the audio tests play, in DIR: sox tones encoded by lame
# (44.1 kHz, constant 128 kbit/s) and lame's own decode of each as raw 16-bit
# little-endian PCM, the independent reference.
#   make_test_mp3s.sh DIR
set -eu
dir=$1
mkdir -p "$dir"
cd "$dir"
# stereo: 440 Hz left, 660 Hz right, 8 s; mono: 330 Hz, 5 s. Both loud
# (-1 dB) so that the two played together clip.
sox -R -q -n -r 44100 -b 16 -c 2 stereo.wav synth 8 sine 440 sine 660 gain -1
sox -R -q -n -r 44100 -b 16 -c 1 mono.wav synth 5 sine 330 gain -1
for name in stereo mono; do
  lame --quiet -b 128 "$name.wav" "$name.mp3"
  lame --quiet --decode -t "$name.mp3" "$name.lame.raw"
done
# 997 Hz mono tones at rates other than the output's (resampled on decoding).
for rate in 48000 22050; do
  sox -R -q -n -r $rate -b 16 -c 1 tone$rate.wav synth 3 sine 997 gain -6
  lame --quiet -b 128 --resample $(echo "$rate" | sed 's/000$//; s/050$/.05/') tone$rate.wav tone$rate.mp3
done
printf 'This is a text file, not an MP3 stream.\n' > text.mp3
rm -f capture.raw
echo "test MP3s made in $dir"
