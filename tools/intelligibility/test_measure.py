"""The measure's own arithmetic and its sanity checks: no recogniser, codec or
voice needed (sox only for the resampling)."""
import math
import os
import shutil
import struct
import sys

import numpy
import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import measure  # noqa: E402
import sendump  # noqa: E402


@pytest.mark.parametrize("ref, hyp, distance", [
    ("", "", 0),
    ("a b c", "a b c", 0),
    ("a b c", "a c", 1),          # deletion
    ("a b", "a x b", 1),          # insertion
    ("a b c", "a x c", 1),        # substitution
    ("a b c", "x y z", 3),
    ("", "a b", 2),
    ("a b c", "", 3),
    ("a b c d", "b c d a", 2),    # a rotation costs one deletion and one insertion
])
def test_edit_distance(ref, hyp, distance):
    assert measure.edit_distance(ref.split(), hyp.split()) == distance


def test_words_ignore_case_and_punctuation():
    assert measure.words("Is it really that late already? We'll go.") == \
        ["is", "it", "really", "that", "late", "already", "we'll", "go"]


def test_interval_resamples_voices_as_well_as_sentences():
    # Voice 0 gets every word wrong, voice 1 none, in every sentence: the
    # sentences alone would give no spread at all.
    results = {(s, v): (4 if v == 0 else 0, 4) for s in range(6) for v in range(2)}
    wer, low, high = measure.wer_with_interval(results, list(results))
    assert wer == 50.0
    assert low == 0.0 and high == 100.0
    assert measure.wer_with_interval(results, list(results)) == (wer, low, high)
    # And the other way round: one sentence wrong for every voice.
    results = {(s, v): (4 if s == 0 else 0, 4) for s in range(6) for v in range(3)}
    wer, low, high = measure.wer_with_interval(results, list(results))
    assert low < wer < high


def test_interval_collapses_when_every_utterance_scores_alike():
    results = {(s, v): (1, 5) for s in range(6) for v in range(3)}
    assert measure.wer_with_interval(results, list(results)) == pytest.approx((20.0, 20.0, 20.0))


def test_paired_difference():
    a = {(s, v): (s % 3, 6) for s in range(5) for v in range(2)}
    b = {k: (e + 1, n) for k, (e, n) in a.items()}
    assert measure.paired_difference(a, a, list(a)) == (0.0, 0.0, 0.0)
    # One more error in every six words, whatever the resampling.
    assert measure.paired_difference(a, b, list(a)) == pytest.approx((-100 / 6,) * 3)


TEXTS = ["The cat sat.", "The dog sat on the cat.", "A dog ran."]


def test_language_model_histories_sum_to_one():
    vocabulary = {"the", "cat", "sat", "dog", "on", "a", "ran", "fox"}
    model = measure.language_model(TEXTS, vocabulary)
    unigrams, backoffs, bigrams = model
    predicted = [w for w in unigrams if w != "<s>"]
    assert "fox" in predicted
    for history in backoffs:
        total = sum(10 ** measure.log10_probability(model, history, w) for w in predicted)
        assert total == pytest.approx(1.0, abs=1e-9), history
    # "the" is followed by cat twice and by dog once: half the mass, shared 2:1.
    assert bigrams[("the", "cat")] == pytest.approx(math.log10(0.5 * 2 / 3))
    assert ("cat", "ran") not in bigrams
    assert 1.0 < measure.perplexity(model, TEXTS) < len(predicted)
    assert measure.perplexity(model, ["Sat dog a on."]) > measure.perplexity(model, TEXTS)


def test_task_model_knows_every_word_but_no_scored_sentence():
    texts = measure.sentences()
    models = measure.task_models(texts)
    scored = set(measure.DEV_SENTENCES) | set(measure.TEST_SENTENCES)
    everything = {w for t in texts for w in measure.words(t)}
    adapt_pairs = set()
    for s in measure.ADAPT_SENTENCES:
        sent = ["<s>"] + measure.words(texts[s]) + ["</s>"]
        adapt_pairs |= set(zip(sent, sent[1:]))
    for model in models.values():
        assert everything <= set(model[0])
    assert set(models["task"][2]) <= adapt_pairs
    assert not models["flat"][2]
    # The flat model is a guess over the vocabulary, whatever the sentence.
    flat = measure.perplexity(models["flat"], [texts[s] for s in scored])
    assert flat == pytest.approx(len(models["flat"][0]) - 1)


def test_arpa_text_counts_and_entries():
    model = measure.language_model(TEXTS, {"the", "cat", "sat", "dog", "on", "a", "ran"})
    lines = measure.arpa_text(model).splitlines()
    unigrams = lines[lines.index("\\1-grams:") + 1:lines.index("\\2-grams:") - 1]
    bigrams = lines[lines.index("\\2-grams:") + 1:lines.index("\\end\\") - 1]
    assert lines[:3] == ["\\data\\", "ngram 1=%d" % len(unigrams), "ngram 2=%d" % len(bigrams)]
    assert len(unigrams) == len(model[0]) and len(bigrams) == len(model[2])
    entries = {line.split()[1]: line.split() for line in unigrams}
    assert len(entries["</s>"]) == 2          # never a history: no backoff weight
    assert float(entries["the"][2]) == pytest.approx(model[1]["the"], abs=1e-4)
    assert "%.4f the cat" % model[2][("the", "cat")] in bigrams
    flat = measure.arpa_text(measure.language_model([], {"a", "b"})).splitlines()
    assert "ngram 2=0" not in flat and "\\2-grams:" not in flat


def test_splits_are_disjoint_where_they_must_be():
    sents = {sp: {k[0] for k in measure.utterances(sp)} for sp in measure.SPLITS}
    voices = {sp: {k[1] for k in measure.utterances(sp)} for sp in measure.SPLITS}
    assert len(measure.sentences()) > 36
    # Adaptation shares neither sentences nor voices with anything scored,
    # development and test neither; the confirming engine is never developed on.
    for sp in measure.SCORED_SPLITS:
        assert not sents["adapt"] & sents[sp] and not voices["adapt"] & voices[sp]
    assert not sents["dev"] & sents["test"] and not voices["dev"] & voices["test"]
    assert not voices["dev"] & voices["confirm"]
    assert {measure.VOICES[v][1] for v in voices["confirm"]} == {"festival"}
    assert not {measure.VOICES[v][1] for v in voices["dev"]} & {"festival"}
    for sp in measure.SCORED_SPLITS:
        assert {measure.VOICES[v][3] for v in voices[sp]} == {"f", "m"}, sp


needs_sox = pytest.mark.skipif(not shutil.which("sox"), reason="sox is not installed")


@needs_sox
def test_recogniser_input_is_padded_resampled_without_images_and_repeatable():
    n = 8000
    tone = numpy.rint(8000 * numpy.sin(2 * numpy.pi * 3000 * numpy.arange(n) / 8000)).astype(numpy.int16)
    heard = measure.recogniser_input(tone, "s01-es-m")
    pad = int(measure.PAD_SECONDS * 8000)
    assert len(heard) == pytest.approx(2 * (n + 2 * pad), abs=2)
    assert numpy.array_equal(heard, measure.recogniser_input(tone, "s01-es-m"))
    assert not numpy.array_equal(heard, measure.recogniser_input(tone, "s01-es-f2"))
    assert measure.rms(heard[:2 * pad - 100]) == pytest.approx(measure.NOISE_RMS, rel=0.1)
    # A 3 kHz tone stays at 3 kHz: zero-stuffing would put its image at 5 kHz
    # as loud as the tone.
    speech = heard[2 * pad + 1000:2 * pad + 1000 + 8192].astype(float)
    spectrum = numpy.abs(numpy.fft.rfft(speech * numpy.hanning(speech.size)))
    bin_hz = 16000 / speech.size
    tone_power = spectrum[int(2900 / bin_hz):int(3100 / bin_hz)].max()
    image_power = spectrum[int(4900 / bin_hz):int(5100 / bin_hz)].max()
    assert 20 * math.log10(tone_power / image_power) > 40
    # The noise floor covers the upper band too.
    silence = numpy.abs(numpy.fft.rfft(heard[:2 * pad - 100].astype(float)))
    half = silence.size // 2
    assert numpy.mean(silence[half:] ** 2) == pytest.approx(numpy.mean(silence[:half] ** 2), rel=0.3)


@needs_sox
def test_identity_pass_is_the_original_moved_and_halved(tmp_path):
    t = numpy.arange(4000)
    original = numpy.rint(6000 * numpy.sin(2 * numpy.pi * 440 * t / 8000)).astype(numpy.int16)
    path = tmp_path / "o.raw"
    measure.write_raw(str(path), original)
    back = measure.identity(str(path))
    assert not back[:40].any()
    error = back[40 + 200:40 + 3800].astype(float) - original[200:3800] / 2.0
    assert measure.rms(error) < 0.01 * measure.rms(original)


def test_every_method_is_heard_at_the_level_of_the_original():
    reference = numpy.array([3000, -3000] * 50)
    quiet = numpy.array([1000, -1000] * 50)
    assert list(measure.at_level_of(quiet, reference)) == list(reference)
    # A loud peak clips rather than wraps; silence stays silence.
    assert measure.at_level_of([100, 30000, -100], [30000, 30000, 30000]).max() == 32767
    assert list(measure.at_level_of([0, 0], reference)) == [0, 0]


def _results(rates, sentences=8, voices=4, words=10):
    """Recognition results with the given errors per utterance per method:
    the errors fall on alternate utterances so that intervals are not zero."""
    out = {}
    for m, errors in rates.items():
        out[m] = {(s, v): (errors + ((s + v) % 2), words) for s in range(sentences) for v in range(voices)}
    return out


GOOD = {"original": 1, "identity": 1, "zorvik-1": 2, "lpc10": 4,
        "codec2-3200": 2, "codec2-2400": 3, "codec2-1300": 5}


@pytest.mark.parametrize("change, complaint", [
    ({}, None),
    ({"zorvik-1": 0}, "zorvik-1 scores better than the original"),
    ({"lpc10": 0}, "lpc10 scores better than the original"),
    ({"identity": 4}, "identity pass differs"),
    ({"codec2-3200": 4}, "codec2 does not rank its rates in order"),
    ({"codec2-2400": 6}, "codec2-2400 beyond its interval worse than codec2-1300"),
])
def test_sanity_checks_refuse_a_measure_that_ranks_wrongly(change, complaint):
    methods = _results({**GOOD, **change})
    keys = list(methods["original"])
    failures = measure.sanity_failures({"task": methods}, {"dev": keys})
    if complaint is None:
        assert failures == []
    else:
        assert any(complaint in f for f in failures), failures


def _sendump(streams, gaussians, senones, weights, extra_strings=()):
    strings = [b"BEGIN FILE FORMAT DESCRIPTION\0", b"feature_count %d\0" % streams] + list(extra_strings)
    out = b"".join(struct.pack("<i", len(s)) + s for s in strings) + struct.pack("<i", 0)
    out += struct.pack("<ii", gaussians, senones)
    return out + bytes(weights)


def _read_s3(data):
    body = data[data.index(b"endhdr\n") + 7:]
    magic, senones, streams, gaussians, count = struct.unpack("<IIIII", body[:20])
    values = struct.unpack("<%df" % count, body[20:20 + 4 * count])
    (stored,) = struct.unpack("<I", body[20 + 4 * count:])
    assert magic == sendump.S3_BYTE_ORDER
    assert stored == sendump.checksum(body[4:20 + 4 * count])
    assert (data.index(b"endhdr\n") + 7) % 4 == 0
    return senones, streams, gaussians, numpy.array(values).reshape(senones, streams, gaussians)


def test_mixture_weights_from_a_sendump():
    # 2 streams x 3 Gaussians x 4 senones, the bytes stream-, then
    # Gaussian-major; the last header string is padding with no NUL.
    raw = numpy.arange(24, dtype=numpy.uint8).reshape(2, 3, 4)
    data = _sendump(2, 3, 4, raw.tobytes(), [b"!!!"])
    senones, streams, gaussians, w = _read_s3(sendump.mixture_weights(data))
    assert (senones, streams, gaussians) == (4, 2, 3)
    assert w.sum(axis=2) == pytest.approx(numpy.ones((4, 2)), abs=1e-6)
    # A byte one higher is a weight 1.0001^-1024 times smaller.
    ratio = w[1, 0, 0] / w[1, 0, 1]
    assert ratio == pytest.approx(1.0001 ** ((raw[0, 1, 1] - raw[0, 0, 1]) << 10), rel=1e-5)


@pytest.mark.parametrize("data", [
    b"",
    _sendump(2, 3, 4, bytes(23)),                     # a weight short
    _sendump(2, 3, 4, bytes(25)),                     # a byte too many
    struct.pack("<i", 5000) + b"x" * 10,              # a header string longer than the file
])
def test_sendump_reader_refuses_broken_files(data):
    with pytest.raises(sendump.FormatError):
        sendump.mixture_weights(data)


@pytest.mark.skipif(not os.path.exists(os.path.join(measure.MODEL, "means")), reason="no en-us model")
def test_checksum_agrees_with_the_models_own_files():
    with open(os.path.join(measure.MODEL, "means"), "rb") as f:
        data = f.read()
    body = data[data.index(b"endhdr\n") + 7 + 4:]
    assert sendump.checksum(body[:-4]) == struct.unpack("<I", body[-4:])[0]


def test_reference_pitch_track_follows_a_glottal_pulse_train_and_scores_errors():
    import recordings
    rate = recordings.RATE
    t = numpy.arange(rate)                        # one second
    f0 = 100.0 + 20.0 * t / rate                  # a 100 -> 120 Hz glide
    phase = numpy.cumsum(f0 / rate)
    pulses = numpy.diff(numpy.floor(phase), prepend=0.0)
    # A decaying resonance at 700 Hz per pulse stands in for a vowel.
    ring = numpy.exp(-t[:80] / 15.0) * numpy.sin(2 * numpy.pi * 700 * t[:80] / rate)
    vowel = numpy.convolve(pulses, ring)[:rate] * 8000
    speech = numpy.concatenate([numpy.zeros(2000), vowel, numpy.zeros(2000)])
    track = recordings.pitch_track(speech)
    voiced = track > 0
    assert 90 <= voiced.sum() <= 106          # 100 frames of vowel, windows overlapping its edges
    expected = 100.0 + 20.0 * (numpy.arange(track.size) * recordings.HOP - 2000 + recordings.WINDOW / 2) / rate
    assert numpy.abs(track[voiced] / expected[voiced] - 1).max() < 0.05
    assert not voiced[:15].any() and not voiced[-15:].any()
    # An octave error on a quarter of the frames is a 25 % gross error rate,
    # half the voiced frames lost is 50 %, the silence never voiced.
    octave = track.copy()
    idx = numpy.nonzero(voiced)[0]
    octave[idx[::4]] *= 2
    assert recordings.pitch_errors(track, octave)[0] == pytest.approx(100.0 * len(idx[::4]) / len(idx))
    lost = track.copy()
    lost[idx[::2]] = 0
    assert recordings.pitch_errors(track, lost) == pytest.approx((0.0, 100.0 * len(idx[::2]) / len(idx), 0.0))
    assert recordings.delay(speech, numpy.concatenate([numpy.zeros(123), speech])) == 123
