"""The measure's own arithmetic: no recogniser, codec or voice needed."""
import math
import os
import random
import sys

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import measure  # noqa: E402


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


def test_word_error_rate_resamples_whole_sentences():
    # Sentence 0: one voice got every word wrong, the other none; sentence 1
    # is all right. Resampling two sentences can only give 0, 25 or 50 %.
    results = {(0, 0): (4, 4), (0, 1): (0, 4), (1, 0): (0, 4), (1, 1): (0, 4)}
    wer, low, high = measure.wer_with_interval(results, list(results), random.Random(20))
    assert wer == 25.0
    assert (low, high) == (0.0, 50.0)
    assert measure.wer_with_interval(results, list(results), random.Random(20)) == (wer, low, high)


def test_word_error_rate_interval_collapses_when_every_sentence_scores_alike():
    results = {(s, v): (1, 5) for s in range(6) for v in range(3)}
    assert measure.wer_with_interval(results, list(results), random.Random(7)) == \
        pytest.approx((20.0, 20.0, 20.0))


def test_paired_difference():
    a = {(s, v): (s % 3, 6) for s in range(5) for v in range(2)}
    b = {k: (e + 1, n) for k, (e, n) in a.items()}
    assert measure.paired_difference(a, a, list(a), random.Random(21)) == (0.0, 0.0, 0.0)
    # One more error in every six words, whatever the resampling.
    assert measure.paired_difference(a, b, list(a), random.Random(21)) == pytest.approx((-100 / 6,) * 3)


TEXTS = ["The cat sat.", "The dog sat on the cat.", "A dog ran."]


def test_language_model_histories_sum_to_one():
    model = measure.language_model(TEXTS)
    unigrams, backoffs, bigrams = model
    predicted = [w for w in unigrams if w != "<s>"]
    for history in backoffs:
        total = sum(10 ** measure.log10_probability(model, history, w) for w in predicted)
        assert total == pytest.approx(1.0, abs=1e-9), history
    # "the" is followed by cat twice and by dog once: half the mass, shared 2:1.
    assert bigrams[("the", "cat")] == pytest.approx(math.log10(0.5 * 2 / 3))
    assert ("cat", "ran") not in bigrams


def test_language_model_perplexity_lies_between_one_word_and_a_flat_guess():
    model = measure.language_model(TEXTS)
    flat = len(model[0]) - 1
    assert 1.0 < measure.perplexity(model, TEXTS) < flat
    # A sentence of unseen word pairs costs more than the ones it was built on.
    assert measure.perplexity(model, ["Sat dog a on."]) > measure.perplexity(model, TEXTS)


def test_arpa_text_counts_and_entries():
    model = measure.language_model(TEXTS)
    lines = measure.arpa_text(model).splitlines()
    unigrams = lines[lines.index("\\1-grams:") + 1:lines.index("\\2-grams:") - 1]
    bigrams = lines[lines.index("\\2-grams:") + 1:lines.index("\\end\\") - 1]
    assert lines[:3] == ["\\data\\", "ngram 1=%d" % len(unigrams), "ngram 2=%d" % len(bigrams)]
    assert len(unigrams) == len(model[0]) and len(bigrams) == len(model[2])
    entries = {line.split()[1]: line.split() for line in unigrams}
    assert len(entries["</s>"]) == 2          # never a history: no backoff weight
    assert float(entries["the"][2]) == pytest.approx(model[1]["the"], abs=1e-4)
    assert "%.4f the cat" % model[2][("the", "cat")] in bigrams


def test_recogniser_input_is_padded_zero_stuffed_and_repeatable():
    samples = [1000, -1000, 32767, -32768, 0]
    heard = measure.recogniser_input(samples, "s01-us-m")
    pad = int(measure.PAD_SECONDS * 8000)
    assert len(heard) == 2 * (len(samples) + 2 * pad)
    assert not any(heard[1::2])
    assert heard == measure.recogniser_input(samples, "s01-us-m")
    assert heard != measure.recogniser_input(samples, "s01-us-f")
    padding = heard[0:2 * pad:2]
    rms = math.sqrt(sum(x * x for x in padding) / len(padding))
    assert rms == pytest.approx(measure.NOISE_RMS, rel=0.1)
    speech = heard[2 * pad:2 * (pad + len(samples)):2]
    assert all(-32768 <= x <= 32767 for x in speech)
    assert abs(speech[0] - 1000) < 6 * measure.NOISE_RMS


def test_splits_partition_the_utterances():
    dev, held, unseen, everything = (set(measure.utterances(sp)) for sp in ("dev", "held-out", "unseen", "all"))
    assert (len(dev), len(held), len(unseen), len(everything)) == (72, 144, 36, 216)
    assert dev | held == everything and not dev & held
    assert unseen <= held
    assert all(s < measure.DEV_SENTENCES and v < measure.DEV_VOICES for s, v in dev)


def test_every_method_is_heard_at_the_level_of_the_original():
    reference = [3000, -3000] * 50
    quiet = [1000, -1000] * 50
    assert measure.at_level_of(quiet, reference) == reference
    assert measure.at_level_of(reference, reference) == reference
    # A loud peak clips rather than wraps; silence stays silence.
    assert max(measure.at_level_of([100, 30000, -100], [30000, 30000, 30000])) == 32767
    assert measure.at_level_of([0, 0], reference) == [0, 0]
