#!/usr/bin/env python3
"""Measures the demo's sound in a recording of raw signed 16-bit stereo at
48 kHz: how long the 440 Hz tone, the falling chirp after it and the 1 kHz
blip half a second after that sound, and how long the silence before the
blip lasts. Each sound is timed by its own cycles, so a moment where the
device had nothing to play (the sound waits, none of it is lost) does not
count, while sound that was thrown away is missing. Prints one line and
exits 0 when all three came through whole and the blip came on time; with
--unbroken, a break inside a sound fails the recording too."""
import array
import statistics
import sys

RATE = 48000
TONE_SECONDS = 0.50
CHIRP_SECONDS = 0.32
MARGIN = 0.03
BLIP_SECONDS = 0.030
BLIP_MARGIN = 0.005
GAP_SECONDS = 0.50
GAP_MARGIN = 0.05
# A cycle is counted from one rising pass through the middle to the next,
# with this much hysteresis against noise.
HYSTERESIS = 100
TONE_PERIODS = range(RATE // 500, RATE // 380 + 1)
CHIRP_PERIODS = range(RATE // 2000, RATE // 250 + 1)
BLIP_PERIODS = range(RATE // 1100, RATE // 900 + 1)
CHIRP_START_PERIOD = RATE // 1000
# Longer than any wait for sound inside the chirp: the silence before the blip.
SILENCE_PERIOD = RATE // 4


def rising_crossings(samples):
    middle = statistics.median(samples)
    found = []
    below = False
    for index, sample in enumerate(samples):
        if sample < middle - HYSTERESIS:
            below = True
        elif below and sample > middle + HYSTERESIS:
            found.append(index)
            below = False
    return found


def sounding(periods, allowed):
    """Seconds of sound in the cycles, and the number of breaks. A cycle
    longer than allowed holds one cycle of sound and a wait for more, so it
    counts as long as the cycle before it."""
    seconds = 0
    breaks = 0
    previous = None
    for period in periods:
        if period in allowed:
            seconds += period
            previous = period
        elif period > allowed.stop and previous is not None:
            seconds += previous
            breaks += 1
    return seconds / RATE, breaks


def measure(path):
    """The tone, chirp and blip, each as (seconds, breaks), and the seconds
    from the chirp's last cycle to the blip's first (0 without a blip)."""
    samples = array.array("h")
    with open(path, "rb") as recording:
        samples.frombytes(recording.read())
    crossings = rising_crossings(samples[0::2])
    periods = [b - a for a, b in zip(crossings, crossings[1:])]
    # The chirp begins far above the tone; the stretch before its first
    # cycle is the quiet quarter second after the tone.
    chirp = next((index for index, period in enumerate(periods) if period < CHIRP_START_PERIOD), len(periods))
    silence = next((index for index in range(chirp, len(periods)) if periods[index] > SILENCE_PERIOD), len(periods))
    gap = periods[silence] / RATE if silence < len(periods) else 0.0
    return (sounding(periods[:max(chirp - 1, 0)], TONE_PERIODS), sounding(periods[chirp:silence], CHIRP_PERIODS),
            sounding(periods[silence + 1:], BLIP_PERIODS), gap)


def main():
    arguments = sys.argv[1:]
    unbroken = arguments[:1] == ["--unbroken"]
    if unbroken:
        arguments = arguments[1:]
    if len(arguments) != 1:
        print("usage: measure_demo_sound.py [--unbroken] RECORDING.raw", file=sys.stderr)
        return 2
    (tone, tone_breaks), (chirp, chirp_breaks), (blip, blip_breaks), gap = measure(arguments[0])
    whole = (abs(tone - TONE_SECONDS) <= MARGIN and abs(chirp - CHIRP_SECONDS) <= MARGIN
             and abs(blip - BLIP_SECONDS) <= BLIP_MARGIN and abs(gap - GAP_SECONDS) <= GAP_MARGIN)
    broken = tone_breaks + chirp_breaks + blip_breaks > 0
    verdict = "CUT" if not whole else "BROKEN" if unbroken and broken else "whole"
    print(f"tone {tone:.3f} s ({tone_breaks} breaks), chirp {chirp:.3f} s ({chirp_breaks} breaks), "
          f"blip {blip:.3f} s ({blip_breaks} breaks) {gap:.3f} s after it: {verdict}")
    return 0 if verdict == "whole" else 1


if __name__ == "__main__":
    sys.exit(main())
