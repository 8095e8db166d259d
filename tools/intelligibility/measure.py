#!/usr/bin/env python3
"""Intelligibility of the encoder's round trip, measured by speech recognition.

Speaks the sentences of sentences.txt with three synthesisers (espeak-ng,
flite, festival) at 8000 Hz, passes every utterance through each method (the
original; an identity pass; zorvik decoded with synthesis methods 1, 2 and 3;
SpanDSP's LPC-10; codec2 at 3200, 2400 and 1300 bit/s), recognises the result
with pocketsphinx (en-us model, MLLR-adapted to this channel on utterances
that are never scored) and reports word errors with a 95 % bootstrap interval
over sentences and voices, per split, language model, engine and sex.

Before it reports, it checks that it measures what it claims to: the original
scores at least as well as every codec, codec2 ranks its bit rates in order,
and the identity pass scores as the original. Otherwise it refuses.

  measure.py --build build/default --work /tmp/intel [--jobs 4] [--splits dev confirm test]
"""
import argparse
import collections
import concurrent.futures as futures
import hashlib
import json
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import wave

import numpy

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import sendump  # noqa: E402

MODEL = "/usr/share/pocketsphinx/model/en-us/en-us"
DICTIONARY = "/usr/share/pocketsphinx/model/en-us/cmudict-en-us.dict"
SPHINXTRAIN = "/usr/lib/sphinxtrain"

# name, engine, engine's voice, sex, role. "adapt" voices only adapt the
# acoustic model; "dev" voices are where the encoder is developed; "confirm"
# (a whole engine, festival) is never tuned on, only checked; "test" voices
# are scored on the test sentences alone, with the confirm voices.
VOICES = [
    ("es-m2", "espeak-ng", ("en-us+m2", 40, 150), "m", "adapt"),
    ("es-f1", "espeak-ng", ("en-us+f1", 60, 150), "f", "adapt"),
    ("es-m4", "espeak-ng", ("en-us+m4", 45, 150), "m", "adapt"),
    ("es-f5", "espeak-ng", ("en-us+f5", 65, 150), "f", "adapt"),
    ("es-m", "espeak-ng", ("en-us", 45, 150), "m", "dev"),
    ("es-f2", "espeak-ng", ("en-us+f2", 65, 150), "f", "dev"),
    ("es-m3", "espeak-ng", ("en-us+m3", 40, 145), "m", "dev"),
    ("es-f3", "espeak-ng", ("en-us+f3", 60, 150), "f", "dev"),
    ("fl-kal", "flite", "kal", "m", "dev"),
    ("fl-slt", "flite", "slt", "f", "dev"),
    ("fe-kal", "festival", "voice_kal_diphone", "m", "confirm"),
    ("fe-ked", "festival", "voice_ked_diphone", "m", "confirm"),
    ("fe-slt", "festival", "voice_cmu_us_slt_arctic_hts", "f", "confirm"),
    ("es-m5", "espeak-ng", ("en-us+m5", 35, 155), "m", "test"),
    ("es-f4", "espeak-ng", ("en-us+f4", 70, 145), "f", "test"),
    ("fl-rms", "flite", "rms", "m", "test"),
    ("fl-awb", "flite", "awb", "m", "test"),
]
ENGINES = ["espeak-ng", "flite", "festival"]
# Sentences 1-24 develop, 25-48 adapt (and train the task model's bigrams),
# 49-72 test.
DEV_SENTENCES = range(0, 24)
ADAPT_SENTENCES = range(24, 48)
TEST_SENTENCES = range(48, 72)
SPLITS = {
    "adapt": (ADAPT_SENTENCES, ("adapt",)),
    "dev": (DEV_SENTENCES, ("dev",)),
    "confirm": (DEV_SENTENCES, ("confirm",)),
    "test": (TEST_SENTENCES, ("test", "confirm")),
}
SCORED_SPLITS = ["dev", "confirm", "test"]

ZORVIK = ["zorvik-1", "zorvik-2", "zorvik-3"]
CODEC2 = ["codec2-3200", "codec2-2400", "codec2-1300"]
METHODS = ["original", "identity"] + ZORVIK + ["lpc10"] + CODEC2
PEERS = ["lpc10", "codec2-2400"]
LANGUAGE_MODELS = ["task", "flat"]
BOOTSTRAP_ROUNDS = 2000
BATCH = 48           # utterances per recogniser run

# Every original is brought to one RMS level (whole utterance, pauses
# included), near espeak-ng's own: the engines differ by 10 dB and a codec
# should be compared on the same speech level throughout.
SPEECH_RMS = 32768 * 10 ** (-24 / 20)
# Changing anything below makes recognised text stale; it keys the cache.
RECOGNISER = ("batch; MLLR on the adapt split; level of the original; 0.3 s padding; "
              "sox rate -v 16 kHz; full-band noise floor 100 at 16 kHz; -topn 4")
PAD_SECONDS = 0.3
NOISE_RMS = 100.0
# An identity pass may differ from the original by this much and no more
# (points of word error): it is the same speech, moved and scaled.
IDENTITY_TOLERANCE = 2.0


def run(cmd, **kw):
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)


def words(text):
    return re.findall(r"[a-z']+", text.lower())


def sentences():
    with open(os.path.join(HERE, "sentences.txt")) as f:
        return [line.strip() for line in f if line.strip()]


def utterances(split):
    sents, roles = SPLITS[split]
    return [(s, v) for s in sents for v in range(len(VOICES)) if VOICES[v][4] in roles]


def utterance_name(s, v):
    return "s%02d-%s" % (s + 1, VOICES[v][0])


# --- language models --------------------------------------------------------

def language_model(texts, vocabulary, bigram_share=0.5):
    """Bigrams of `texts` backed off to a flat unigram over `vocabulary`: the
    recogniser knows the task's words and some common phrasing, but not the
    scored sentences, which are never among `texts`. `bigram_share` of every
    history's mass goes to the pairs seen, the backoff weight gives the rest
    to the words not seen after it, so each history sums to one. With no
    texts it is the flat unigram alone (acoustics only).
    Returns log10 unigrams, log10 backoff weights and log10 bigrams."""
    vocab = sorted(set(vocabulary) | {"<s>", "</s>"})
    known = set(vocab)
    counts = {}
    for t in texts:
        sent = ["<s>"] + words(t) + ["</s>"]
        for a, b in zip(sent, sent[1:]):
            if a in known and b in known:
                counts.setdefault(a, {}).setdefault(b, 0)
                counts[a][b] += 1
    flat = 1.0 / (len(vocab) - 1)  # <s> is never predicted
    unigrams = {w: (-99.0 if w == "<s>" else math.log10(flat)) for w in vocab}
    backoffs, bigrams = {}, {}
    for a, following in counts.items():
        total = sum(following.values())
        for b, c in following.items():
            bigrams[(a, b)] = math.log10(bigram_share * c / total)
        backoffs[a] = math.log10((1.0 - bigram_share) / (1.0 - flat * len(following)))
    return unigrams, backoffs, bigrams


def log10_probability(model, a, b):
    unigrams, backoffs, bigrams = model
    if (a, b) in bigrams:
        return bigrams[(a, b)]
    return backoffs.get(a, 0.0) + unigrams[b]


def perplexity(model, texts):
    """Per-word perplexity of the sentences under the model, </s> counted."""
    total, count = 0.0, 0
    for t in texts:
        sent = ["<s>"] + words(t) + ["</s>"]
        total += sum(log10_probability(model, a, b) for a, b in zip(sent, sent[1:]))
        count += len(sent) - 1
    return 10.0 ** (-total / count)


def arpa_text(model):
    unigrams, backoffs, bigrams = model
    lines = ["\\data\\", "ngram 1=%d" % len(unigrams)]
    if bigrams:
        lines.append("ngram 2=%d" % len(bigrams))
    lines += ["", "\\1-grams:"]
    for w in sorted(unigrams):
        if w in backoffs:
            lines.append("%.4f %s %.4f" % (unigrams[w], w, backoffs[w]))
        else:
            lines.append("%.4f %s" % (unigrams[w], w))
    if bigrams:
        lines += ["", "\\2-grams:"]
        lines += ["%.4f %s %s" % (bigrams[k], k[0], k[1]) for k in sorted(bigrams)]
    lines += ["", "\\end\\", ""]
    return "\n".join(lines)


def task_models(texts):
    """The task model (bigrams of the adaptation sentences only) and the flat
    unigram, both over the vocabulary of every sentence."""
    vocabulary = {w for t in texts for w in words(t)}
    training = [texts[s] for s in ADAPT_SENTENCES]
    return {"task": language_model(training, vocabulary), "flat": language_model([], vocabulary)}


def write_dictionary(path, vocabulary):
    with open(DICTIONARY, encoding="latin-1") as src, open(path, "w") as out:
        for line in src:
            head = line.split(" ", 1)[0]
            if re.sub(r"\(\d+\)$", "", head) in vocabulary:
                out.write(line)


# --- what the recogniser hears ----------------------------------------------

def rms(x):
    x = numpy.asarray(x, dtype=float)
    return float(numpy.sqrt(numpy.mean(x * x))) if x.size else 0.0


def scaled(samples, gain):
    x = numpy.rint(numpy.asarray(samples, dtype=float) * gain)
    return numpy.clip(x, -32768, 32767).astype(numpy.int16)


def at_level_of(samples, reference):
    """`samples` scaled to the RMS of `reference`, as a listening test aligns
    the levels of the codecs it compares: the noise floor would otherwise
    weigh on a method that plays quieter by design (methods 2 and 3 play
    about 5 dB below method 1) rather than on what it says."""
    have = rms(samples)
    return numpy.asarray(samples, dtype=numpy.int16) if have == 0.0 else scaled(samples, rms(reference) / have)


def sox_resample(samples, rate_in, rate_out):
    """sox's very-high-quality resampler (anti-imaging / anti-aliasing), no dither."""
    cmd = ["sox", "-D", "-t", "raw", "-r", str(rate_in), "-e", "signed", "-b", "16", "-c", "1", "-",
           "-t", "raw", "-r", str(rate_out), "-e", "signed", "-b", "16", "-c", "1", "-", "rate", "-v", str(rate_out)]
    data = numpy.asarray(samples, dtype="<i2").tobytes()
    out = subprocess.run(cmd, input=data, check=True, capture_output=True).stdout
    return numpy.frombuffer(out, dtype="<i2").astype(numpy.int16)


def noise_seed(name):
    return int(hashlib.sha1(name.encode()).hexdigest()[:12], 16)


def recogniser_input(samples, seed):
    """What the recogniser hears of 8 kHz speech: padded with 0.3 s of silence
    at both ends (the utterance-wide mean normalisation sees silence, soft
    onsets stay off the edges), resampled to 16 kHz with an anti-imaging
    filter (zero-stuffing would mirror 0-4 kHz into 4-8 kHz, which the model
    hears as speech and which favours a codec weak above 2 kHz), and given a
    seeded white noise floor over the whole 16 kHz band (the engines' pauses
    are digital zeros, whose log energies the model never met)."""
    pad = numpy.zeros(int(PAD_SECONDS * 8000), dtype=numpy.int16)
    wide = sox_resample(numpy.concatenate([pad, numpy.asarray(samples, dtype=numpy.int16), pad]), 8000, 16000)
    noise = numpy.random.default_rng(noise_seed(seed)).normal(0.0, NOISE_RMS, wide.size)
    return numpy.clip(numpy.rint(wide + noise), -32768, 32767).astype(numpy.int16)


def read_raw(path):
    with open(path, "rb") as f:
        return numpy.frombuffer(f.read(), dtype="<i2").astype(numpy.int16)


def write_raw(path, samples):
    with open(path, "wb") as f:
        f.write(numpy.asarray(samples, dtype="<i2").tobytes())


def write_wav(path, samples, rate):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(numpy.asarray(samples, dtype="<i2").tobytes())


def heard(work, method, name):
    """The 16 kHz input of one utterance of one method, at the original's level."""
    samples = at_level_of(read_raw(os.path.join(work, method, name + ".raw")),
                          read_raw(os.path.join(work, "original", name + ".raw")))
    return recogniser_input(samples, name)


def recognise_batch(folder, items, lm, dictionary, mllr):
    """pocketsphinx_batch over whole utterances, one model load for many:
    items are (utterance id, 16 kHz samples). Returns {id: text}."""
    os.makedirs(folder, exist_ok=True)
    for uid, samples in items:
        write_raw(os.path.join(folder, uid + ".raw"), samples)
    ctl, hyp = os.path.join(folder, "u.ctl"), os.path.join(folder, "u.hyp")
    with open(ctl, "w") as f:
        f.write("".join(uid + "\n" for uid, _ in items))
    cmd = ["pocketsphinx_batch", "-ctl", ctl, "-cepdir", folder, "-cepext", ".raw", "-adcin", "yes",
           "-samprate", "16000", "-hyp", hyp, "-lm", lm, "-dict", dictionary, "-topn", "4",
           "-logfn", "/dev/null"]
    if mllr:
        cmd += ["-mllr", mllr]
    run(cmd)
    texts = {}
    with open(hyp) as f:
        for line in f:
            # "words (uttid -score)"
            body, _, tail = line.rstrip("\n").rpartition("(")
            texts[tail.split()[0]] = " ".join(body.split())
    shutil.rmtree(folder)
    return texts


def edit_distance(ref, hyp):
    row = list(range(len(hyp) + 1))
    for i, r in enumerate(ref, 1):
        prev, row[0] = row[0], i
        for j, h in enumerate(hyp, 1):
            prev, row[j] = row[j], min(row[j] + 1, row[j - 1] + 1, prev + (r != h))
    return row[-1]


# --- adaptation ---------------------------------------------------------------

def adapt(work, texts, keys):
    """A global MLLR transform of the en-us means, estimated by sphinxtrain's
    bw and mllr_solve on the originals of the adapt split as the recogniser
    hears them. Returns the transform's path."""
    folder = os.path.join(work, "adapt")
    matrix = os.path.join(folder, "mllr_matrix")
    if os.path.exists(matrix):
        return matrix
    os.makedirs(folder, exist_ok=True)
    model = os.path.join(folder, "model")
    os.makedirs(model, exist_ok=True)
    with open(os.path.join(MODEL, "sendump"), "rb") as f:
        weights = sendump.mixture_weights(f.read())
    with open(os.path.join(model, "mixture_weights"), "wb") as f:
        f.write(weights)
    run(["pocketsphinx_mdef_convert", "-text", os.path.join(MODEL, "mdef"), os.path.join(model, "mdef.txt")])
    ids = []
    with open(os.path.join(folder, "transcripts"), "w") as trans:
        for s, v in keys:
            name = utterance_name(s, v)
            write_wav(os.path.join(folder, name + ".wav"), heard(work, "original", name), 16000)
            ids.append(name)
            trans.write("<s> %s </s> (%s)\n" % (" ".join(words(texts[s])), name))
    with open(os.path.join(folder, "ids"), "w") as f:
        f.write("".join(i + "\n" for i in ids))
    run(["sphinx_fe", "-argfile", os.path.join(MODEL, "feat.params"), "-samprate", "16000", "-c",
         os.path.join(folder, "ids"), "-di", folder, "-do", folder, "-ei", "wav", "-eo", "mfc", "-mswav", "yes"])
    run([os.path.join(SPHINXTRAIN, "bw"), "-moddeffn", os.path.join(model, "mdef.txt"),
         "-meanfn", os.path.join(MODEL, "means"), "-varfn", os.path.join(MODEL, "variances"),
         "-mixwfn", os.path.join(model, "mixture_weights"),
         "-tmatfn", os.path.join(MODEL, "transition_matrices"), "-ts2cbfn", ".ptm.", "-feat", "1s_c_d_dd",
         "-svspec", "0-12/13-25/26-38", "-cmn", "current", "-agc", "none", "-dictfn", DICTIONARY,
         "-fdictfn", os.path.join(MODEL, "noisedict"), "-ctlfn", os.path.join(folder, "ids"),
         "-lsnfn", os.path.join(folder, "transcripts"), "-cepdir", folder, "-cepext", "mfc",
         "-accumdir", folder])
    run([os.path.join(SPHINXTRAIN, "mllr_solve"), "-meanfn", os.path.join(MODEL, "means"),
         "-varfn", os.path.join(MODEL, "variances"), "-outmllrfn", matrix, "-accumdir", folder])
    return matrix


# --- the methods --------------------------------------------------------------

def synthesise(engine, spec, text, path):
    if engine == "espeak-ng":
        voice, pitch, speed = spec
        run(["espeak-ng", "-v", voice, "-p", str(pitch), "-s", str(speed), "-w", path, text])
    elif engine == "flite":
        run(["flite", "-voice", spec, "-t", text, "-o", path])
    else:
        with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
            f.write(text + "\n")
        try:
            run(["text2wave", "-eval", "(%s)" % spec, f.name, "-o", path])
        finally:
            os.remove(f.name)


def speak(work, texts, s, v):
    """The original at 8 kHz (sox's very-high-quality resampler) and at one
    level, as WAVE for the encoder and raw for everything else."""
    name = utterance_name(s, v)
    raw = os.path.join(work, "original", name + ".raw")
    if os.path.exists(raw):
        return
    _, engine, spec, _, _ = VOICES[v]
    tmp = os.path.join(work, "original", name + ".engine.wav")
    synthesise(engine, spec, texts[s], tmp)
    narrow = os.path.join(work, "original", name + ".8k.raw")
    run(["sox", "-D", tmp, "-t", "raw", "-e", "signed", "-b", "16", "-c", "1", narrow, "rate", "-v", "8000"])
    samples = read_raw(narrow)
    samples = scaled(samples, SPEECH_RMS / max(1.0, rms(samples)))
    write_wav(raw[:-4] + ".wav", samples, 8000)
    write_raw(raw + ".part", samples)
    os.replace(raw + ".part", raw)
    os.remove(tmp)
    os.remove(narrow)


def identity(src):
    """The original as a transparent codec would give it back: 5 ms late, at
    half the level, through an 8 -> 16 -> 8 kHz round of resampling."""
    samples = read_raw(src) // 2
    back = sox_resample(sox_resample(samples, 8000, 16000), 16000, 8000)
    return numpy.concatenate([numpy.zeros(40, dtype=numpy.int16), back])


def peer(work, method, name, tools):
    src = os.path.join(work, "original", name + ".raw")
    dst = os.path.join(work, method, name + ".raw")
    if method == "identity":
        write_raw(dst, identity(src))
    elif method == "lpc10":
        run([tools["lpc10"], src, dst])
    else:
        rate = method.split("-")[1]
        bits = dst[:-4] + ".c2"
        run(["c2enc", rate, src, bits])
        run(["c2dec", rate, bits, dst])
        os.remove(bits)


def zorvik(work, method, names, roundtrip):
    """zorvik-roundtrip encodes and decodes; its table of level, pitch and
    spectral figures is kept beside the word errors."""
    out = os.path.join(work, method)
    n = method.split("-")[1]
    wavs = [os.path.join(work, "original", name + ".wav") for name in names]
    table = subprocess.run([roundtrip, "--method", n, "--write-decoded", out] + wavs, check=True,
                           capture_output=True, text=True).stdout
    for name in names:
        os.replace(os.path.join(out, name + ".wav.raw"), os.path.join(out, name + ".raw"))
    return table


def compare_figures(roundtrip, work, method, names):
    """Level and log-spectral distance of any method against the original
    (the peers' delay found by correlation)."""
    pairs = []
    for name in names:
        pairs += [os.path.join(work, "original", name + ".raw"), os.path.join(work, method, name + ".raw")]
    out = subprocess.run([roundtrip, "--compare"] + pairs, check=True, capture_output=True, text=True).stdout
    figures = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) >= 3 and parts[0] in names:
            figures[parts[0]] = {"level": float(parts[1]), "lsd": float(parts[2])}
    return figures


# --- statistics -----------------------------------------------------------------

def _grid(results, keys):
    """Errors and word counts of `keys` as sentence x voice matrices."""
    sents = sorted({k[0] for k in keys})
    voices = sorted({k[1] for k in keys})
    errors = numpy.zeros((len(sents), len(voices)))
    total = numpy.zeros((len(sents), len(voices)))
    for s, v in keys:
        e, n = results[(s, v)]
        errors[sents.index(s), voices.index(v)] = e
        total[sents.index(s), voices.index(v)] = n
    return errors, total


def _resampling_weights(count, rounds, rng):
    """How often each of `count` items is drawn in each round of resampling."""
    picks = rng.integers(0, count, size=(rounds, count))
    weights = numpy.zeros((rounds, count))
    numpy.add.at(weights, (numpy.arange(rounds)[:, None], picks), 1.0)
    return weights


def _interval(errors, total, seed):
    """Rate and 95 % interval of sum(errors) / sum(total), resampling the
    sentences (rows) and the voices (columns) independently: a new set of
    sentences and a new set of speakers would both move the figure."""
    rng = numpy.random.default_rng(seed)
    ws = _resampling_weights(errors.shape[0], BOOTSTRAP_ROUNDS, rng)
    wv = _resampling_weights(errors.shape[1], BOOTSTRAP_ROUNDS, rng)
    num = numpy.einsum("rs,sv,rv->r", ws, errors, wv)
    den = numpy.einsum("rs,sv,rv->r", ws, total, wv)
    rates = numpy.sort(100.0 * num / numpy.maximum(den, 1.0))
    point = 100.0 * errors.sum() / max(1.0, total.sum())
    return (point, float(rates[int(0.025 * BOOTSTRAP_ROUNDS)]), float(rates[int(0.975 * BOOTSTRAP_ROUNDS)]))


def wer_with_interval(results, keys, seed=20):
    """Word error rate over `keys` (utterances) with a 95 % interval over
    sentences and voices."""
    return _interval(*_grid(results, keys), seed)


def paired_difference(results_a, results_b, keys, seed=21):
    """WER(a) - WER(b) on the same utterances with its 95 % interval."""
    ea, total = _grid(results_a, keys)
    eb, _ = _grid(results_b, keys)
    return _interval(ea - eb, total, seed)


# --- sanity checks --------------------------------------------------------------

def sanity_failures(results, keys_by_split):
    """Reasons not to trust the measure, empty if it may report. `results`
    maps a language model to methods to utterances to (errors, words). On
    every split: the original at least as good as every codec, the identity
    pass within IDENTITY_TOLERANCE of the original (its interval holding
    zero); codec2's rates in order over everything scored, and no split
    reversing that order beyond its interval."""
    failures = []
    for lm, methods in results.items():
        everything = sorted({k for keys in keys_by_split.values() for k in keys})
        for split, keys in keys_by_split.items():
            here = "%s, %s" % (lm, split)
            original = wer_with_interval(methods["original"], keys)[0]
            for m, r in methods.items():
                if m not in ("original", "identity") and wer_with_interval(r, keys)[0] < original:
                    failures.append("%s: %s scores better than the original (%.1f < %.1f %%)"
                                    % (here, m, wer_with_interval(r, keys)[0], original))
            if "identity" in methods:
                d, low, high = paired_difference(methods["identity"], methods["original"], keys)
                if abs(d) > IDENTITY_TOLERANCE or not low <= 0.0 <= high:
                    failures.append("%s: the identity pass differs from the original by %+.1f points [%.1f, %.1f]"
                                    % (here, d, low, high))
            rates = [m for m in CODEC2 if m in methods]
            for better, worse in zip(rates, rates[1:]):
                _, low, high = paired_difference(methods[better], methods[worse], keys)
                if low > 0.0:
                    failures.append("%s: %s beyond its interval worse than %s" % (here, better, worse))
        rates = [m for m in CODEC2 if m in methods]
        scores = [wer_with_interval(methods[m], everything)[0] for m in rates]
        if scores != sorted(scores):
            failures.append("%s: codec2 does not rank its rates in order over every split (%s)"
                            % (lm, ", ".join("%s %.1f" % ms for ms in zip(rates, scores))))
    return failures


# --- main -------------------------------------------------------------------------

def recognise_all(pool, work, jobs, args_methods, keys, names, models, dictionary, mllr):
    """Recognised text of every method, language model and utterance, cached
    by the decoded speech's own digest: changed speech is heard anew, the
    same speech never twice."""
    cache_path = os.path.join(work, "recognised.json")
    cache = {}
    if os.path.exists(cache_path):
        with open(cache_path) as f:
            stored = json.load(f)
        if stored.get("recogniser") == RECOGNISER and stored.get("mllr") == digest(mllr):
            cache = stored["text"]

    def speech_key(lm, m, k):
        with open(os.path.join(work, m, names[k] + ".raw"), "rb") as f:
            return "%s:%s:%s" % (lm, names[k], hashlib.sha1(f.read()).hexdigest())

    keyed = {(lm, m, k): speech_key(lm, m, k) for lm in models for m in args_methods for k in keys}
    todo = {}
    for (lm, m, k), key in keyed.items():
        if key not in cache:
            todo.setdefault(lm, {})[key] = (m, k)
    # Small batches, the cache written after each: a long run that stops
    # keeps what it has heard.
    batches = []
    for lm, items in todo.items():
        entries = sorted(items.items())
        batches += [(lm, entries[i:i + BATCH]) for i in range(0, len(entries), BATCH)]
    lock = threading.Lock()

    def save():
        with open(cache_path + ".part", "w") as f:
            json.dump({"recogniser": RECOGNISER, "mllr": digest(mllr), "text": cache}, f, indent=0, sort_keys=True)
        os.replace(cache_path + ".part", cache_path)

    def work_batch(batch):
        lm, chunk = batch
        ids = {"u%05d" % i: key for i, (key, _) in enumerate(chunk)}
        folder = tempfile.mkdtemp(dir=work)
        items = [(uid, heard(work, chunk[i][1][0], names[chunk[i][1][1]])) for i, uid in enumerate(ids)]
        texts = recognise_batch(folder, items, models[lm], dictionary, mllr)
        with lock:
            cache.update({ids[uid]: texts.get(uid, "") for uid in ids})
            save()

    list(pool.map(work_batch, batches))
    save()
    return {lmk: cache[key] for lmk, key in keyed.items()}


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha1(f.read()).hexdigest()


def group_keys(keys):
    """The split's utterances by who speaks: all, female, male, each engine."""
    groups = collections.OrderedDict([("all", keys)])
    for sex, label in (("f", "female"), ("m", "male")):
        groups[label] = [k for k in keys if VOICES[k[1]][3] == sex]
    for e in ENGINES:
        groups[e] = [k for k in keys if VOICES[k[1]][1] == e]
    return collections.OrderedDict((g, ks) for g, ks in groups.items() if ks)


def report_split(results, split, keys, methods, figures, names):
    out = {}
    groups = group_keys(keys)
    voices_here = sorted({k[1] for k in keys})
    header = "| method | " + " | ".join(groups) + " | level dB | LSD dB |"
    print(header)
    print("|" + "---|" * (header.count("|") - 1))
    for m in methods:
        cells = []
        for g, ks in groups.items():
            w = wer_with_interval(results[m], ks)
            out.setdefault(m, {})[g] = w
            cells.append(("**%.1f** [%.1f, %.1f]" if g == "all" else "%.1f [%.1f, %.1f]") % w)
        fk = [figures[m][names[k]] for k in keys if names[k] in figures.get(m, {})]
        level = sum(f["level"] for f in fk) / len(fk) if fk else 0.0
        lsd = sum(f["lsd"] for f in fk) / len(fk) if fk else 0.0
        out[m]["level"], out[m]["lsd"] = level, lsd
        cells += ["%+.2f" % level, "%.2f" % lsd]
        print("| %s | %s |" % (m, " | ".join(cells)))
    print("\nper voice: " + "; ".join(
        "%s %s" % (VOICES[v][0], " / ".join("%.1f" % wer_with_interval(results[m], [k for k in keys if k[1] == v])[0]
                                            for m in methods)) for v in voices_here))
    print("(in the order %s)" % " / ".join(methods))
    for m in [m for m in methods if m in ZORVIK]:
        for p in [p for p in PEERS if p in methods]:
            cells = []
            for g, ks in groups.items():
                d = paired_difference(results[m], results[p], ks)
                out.setdefault("differences", {})["%s-%s/%s" % (m, p, g)] = d
                cells.append("%s %+.1f [%.1f, %.1f]%s" % (g, d[0], d[1], d[2], "" if d[2] < 0 else " (not beyond)"))
            print("  %s - %s: %s" % (m, p, "; ".join(cells)))
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default="build/default")
    ap.add_argument("--work", default="/tmp/zorvik-intelligibility")
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--splits", nargs="+", default=SCORED_SPLITS, choices=SCORED_SPLITS,
                    help="leave out test while developing: no choice is made on it")
    ap.add_argument("--lpc10", default=None, help="the LPC-10 round-trip program (built from lpc10_roundtrip.c)")
    ap.add_argument("--redo", nargs="*", default=[], help="peers whose decoded speech is made anew")
    ap.add_argument("--json", default=None, help="write every figure to this file")
    ap.add_argument("--diagnose", action="store_true",
                    help="print the figures even when the sanity checks fail, marked as invalid")
    args = ap.parse_args()
    jobs = max(1, min(args.jobs, 4))
    roundtrip = os.path.join(args.build, "encoder", "zorvik-roundtrip")
    tools = {"lpc10": args.lpc10 or os.path.join(args.work, "lpc10_roundtrip")}
    work = args.work
    methods = METHODS
    for m in methods:
        os.makedirs(os.path.join(work, m), exist_ok=True)
    if not os.path.exists(tools["lpc10"]):
        run(["cc", "-O2", "-o", tools["lpc10"], os.path.join(HERE, "lpc10_roundtrip.c"), "-lspandsp"])

    texts = sentences()
    keys_by_split = {sp: utterances(sp) for sp in args.splits}
    keys = sorted({k for ks in keys_by_split.values() for k in ks})
    adapt_keys = utterances("adapt")
    names = {k: utterance_name(*k) for k in keys + adapt_keys}
    models = {}
    vocabulary = set()
    for lm, model in task_models(texts).items():
        models[lm] = os.path.join(work, lm + ".arpa")
        with open(models[lm], "w") as f:
            f.write(arpa_text(model))
        vocabulary |= set(model[0])
    dictionary = os.path.join(work, "task.dict")
    write_dictionary(dictionary, vocabulary)
    scored_texts = [texts[s] for s in sorted({k[0] for k in keys})]
    lm_perplexity = {lm: perplexity(m, scored_texts) for lm, m in task_models(texts).items()}

    with futures.ThreadPoolExecutor(jobs) as pool:
        list(pool.map(lambda k: speak(work, texts, *k), keys + adapt_keys))
        mllr = adapt(work, texts, adapt_keys)
        roundtrip_tables = {}
        for m in methods:
            if m == "original":
                continue
            if m in ZORVIK:
                chunks = [[names[k] for k in keys][i::jobs] for i in range(jobs)]
                roundtrip_tables[m] = "".join(pool.map(lambda c: zorvik(work, m, c, roundtrip) if c else "", chunks))
            else:
                missing = [names[k] for k in keys
                           if m in args.redo or not os.path.exists(os.path.join(work, m, names[k] + ".raw"))]
                list(pool.map(lambda n: peer(work, m, n, tools), missing))
        recognised = recognise_all(pool, work, jobs, methods, keys, names, models, dictionary, mllr)
        done = pool.map(lambda m: (m, compare_figures(roundtrip, work, m, [names[k] for k in keys])),
                        [m for m in methods if m != "original"])
        figures = dict(done)

    results = {lm: {m: {} for m in methods} for lm in models}
    for (lm, m, k), text in recognised.items():
        ref = words(texts[k[0]])
        results[lm][m][k] = (edit_distance(ref, words(text)), len(ref))

    failures = sanity_failures(results, keys_by_split)
    print("recogniser: %s" % RECOGNISER)
    print("language models: %s" % ", ".join("%s (perplexity %.1f on the scored sentences)" % lp
                                            for lp in lm_perplexity.items()))
    if failures:
        print("\nTHE MEASURE FAILS ITS SANITY CHECKS; it reports nothing:")
        for f in failures:
            print("  " + f)
        if not args.diagnose:
            return 2
        print("\n(--diagnose: the figures below are NOT a valid measure)")
    report = {"recogniser": RECOGNISER, "perplexity": lm_perplexity, "failures": failures}
    for lm in models:
        for sp, sp_keys in keys_by_split.items():
            voices_here = sorted({k[1] for k in sp_keys})
            print("\n== %s model, %s: %d utterances (%d sentences x voices %s)" % (
                lm, sp, len(sp_keys), len({k[0] for k in sp_keys}), ", ".join(VOICES[v][0] for v in voices_here)))
            report.setdefault(lm, {})[sp] = report_split(results[lm], sp, sp_keys, methods, figures, names)
    for m, table in roundtrip_tables.items():
        print("\nround trip, %s:\n%s" % (m, table.strip()))
    if args.json:
        with open(args.json, "w") as f:
            json.dump(report, f, indent=1)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
