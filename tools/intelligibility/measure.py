#!/usr/bin/env python3
"""Intelligibility of the encoder's round trip, measured by speech recognition.

Speaks the sentences of sentences.txt with several espeak-ng voices at 8000 Hz,
passes every utterance through each method (the original; zorvik decoded with
synthesis methods 1, 2 and 3; SpanDSP's LPC-10 and codec2 at 2400 bit/s),
recognises the result with pocketsphinx (en-us acoustic model) and reports the
word error rate with a 95 % bootstrap interval over sentences, per voice and
method, for the development split, the held-out split and its unseen corner.

  measure.py --build build/default --work /tmp/intel [--jobs 4] [--methods ...] [--split dev]

Only the standard library: the programs it drives do the signal work; the
padding and noise floor that the recogniser hears are added here.
"""
import argparse
import array
import concurrent.futures as futures
import json
import math
import os
import random
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

# name, espeak-ng voice, pitch (0-99), speed (words per minute). The last two
# voices and the second half of the sentences are held out: nothing of the
# encoder is tuned on them. All are American variants: the recogniser's
# dictionary is American, and British voices lost most of their words to the
# accent whatever the method (see tools/README.md).
VOICES = [
    ("us-m", "en-us", 45, 150),
    ("us-f", "en-us+f2", 65, 150),
    ("us-m3", "en-us+m3", 40, 145),
    ("us-f3", "en-us+f3", 60, 150),
    ("us-m5", "en-us+m5", 35, 155),
    ("us-f4", "en-us+f4", 70, 145),
]
DEV_VOICES = 4
DEV_SENTENCES = 18

METHODS = ["original", "zorvik-1", "zorvik-2", "zorvik-3", "lpc10", "codec2"]
BOOTSTRAP_ROUNDS = 2000


def run(cmd, **kw):
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)


def words(text):
    return re.findall(r"[a-z']+", text.lower())


def sentences():
    with open(os.path.join(HERE, "sentences.txt")) as f:
        return [line.strip() for line in f if line.strip()]


def in_split(split, s, v):
    if split == "all":
        return True
    if split == "unseen":
        return s >= DEV_SENTENCES and v >= DEV_VOICES
    held = s >= DEV_SENTENCES or v >= DEV_VOICES
    return (split == "held-out") == held


def utterances(split):
    return [(s, v) for s in range(len(sentences())) for v in range(len(VOICES)) if in_split(split, s, v)]


def utterance_name(s, v):
    return "s%02d-%s" % (s + 1, VOICES[v][0])


# --- the recogniser -------------------------------------------------------

def language_model(texts):
    """A task language model: bigrams of the sentences, backed off to a flat
    unigram over their words, so that the recogniser knows the vocabulary and
    the phrasing but must hear which word comes. Half of every history's mass
    goes to the bigrams seen; the backoff weight gives the other half to the
    unigrams of the words not seen after it, so each history sums to one.
    Returns log10 unigrams, log10 backoff weights and log10 bigrams."""
    corpus = [["<s>"] + words(t) + ["</s>"] for t in texts]
    vocab = sorted({w for sent in corpus for w in sent})
    counts = {}
    for sent in corpus:
        for a, b in zip(sent, sent[1:]):
            counts.setdefault(a, {}).setdefault(b, 0)
            counts[a][b] += 1
    flat = 1.0 / (len(vocab) - 1)  # <s> is never predicted
    unigrams = {w: (-99.0 if w == "<s>" else math.log10(flat)) for w in vocab}
    backoffs, bigrams = {}, {}
    for a, following in counts.items():
        total = sum(following.values())
        for b, c in following.items():
            bigrams[(a, b)] = math.log10(0.5 * c / total)
        backoffs[a] = math.log10(0.5 / (1.0 - flat * len(following)))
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
    lines = ["\\data\\", "ngram 1=%d" % len(unigrams), "ngram 2=%d" % len(bigrams), "", "\\1-grams:"]
    for w in sorted(unigrams):
        if w in backoffs:
            lines.append("%.4f %s %.4f" % (unigrams[w], w, backoffs[w]))
        else:
            lines.append("%.4f %s" % (unigrams[w], w))
    lines += ["", "\\2-grams:"]
    lines += ["%.4f %s %s" % (bigrams[k], k[0], k[1]) for k in sorted(bigrams)]
    lines += ["", "\\end\\", ""]
    return "\n".join(lines)


def write_language_model(work, texts):
    model = language_model(texts)
    path = os.path.join(work, "task.arpa")
    with open(path, "w") as f:
        f.write(arpa_text(model))
    dictionary = os.path.join(work, "task.dict")
    wanted = set(model[0])
    with open("/usr/share/pocketsphinx/model/en-us/cmudict-en-us.dict", encoding="latin-1") as src, \
            open(dictionary, "w") as out:
        for line in src:
            head = line.split(" ", 1)[0]
            if re.sub(r"\(\d+\)$", "", head) in wanted:
                out.write(line)
    return path, dictionary, perplexity(model, texts)


# Changing anything below makes the cached recognised text stale.
RECOGNISER = "batch; level of the original; 0.3 s padding; noise floor 100; zero-stuffed to 16 kHz; -topn 64"
PAD_SECONDS = 0.3
NOISE_RMS = 100.0


def recogniser_input(samples, seed):
    """What the recogniser hears of 8 kHz speech, at 16 kHz.

    The en-us model is trained on 16 kHz speech, whose upper mel filters (4 to
    6.8 kHz) carry energy: zero-stuffing with no anti-imaging filter mirrors
    0-4 kHz into them, which the model takes far better than an empty band.
    A seeded Gaussian noise floor (about 30 dB below the speech) stands in for
    the room noise the model was trained with: espeak-ng's silences are
    digital zeros whose log energies the model has never seen. The padding
    lets the utterance-wide mean normalisation see silence at both ends and
    keeps soft onsets away from the edges."""
    rng = random.Random(seed)
    pad = [0] * int(PAD_SECONDS * 8000)
    stuffed = array.array("h", bytes(4 * (len(samples) + 2 * len(pad))))
    for i, x in enumerate(pad + list(samples) + pad):
        stuffed[2 * i] = max(-32768, min(32767, x + int(round(rng.gauss(0.0, NOISE_RMS)))))
    return stuffed


def at_level_of(samples, reference):
    """`samples` scaled to the RMS of `reference`, as a listening test aligns
    the levels of the codecs it compares: the fixed noise floor would
    otherwise weigh on a method that plays quieter by design (methods 2 and
    3 play about 5 dB below method 1) rather than on what it says."""
    def rms(x):
        return math.sqrt(sum(v * v for v in x) / len(x)) if len(x) else 0.0
    have, want = rms(samples), rms(reference)
    if have == 0.0:
        return list(samples)
    g = want / have
    return [max(-32768, min(32767, int(round(v * g)))) for v in samples]


def read_raw(path):
    samples = array.array("h")
    with open(path, "rb") as f:
        samples.frombytes(f.read())
    return samples


def recognise(raw, original, lm, dictionary, seed):
    """pocketsphinx_batch over one whole utterance: the live decoder cut soft
    onsets and normalised the cepstral mean from a default that short
    utterances never corrected."""
    samples = at_level_of(read_raw(raw), read_raw(original))
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "u.raw"), "wb") as f:
            f.write(recogniser_input(samples, seed).tobytes())
        with open(os.path.join(folder, "u.ctl"), "w") as f:
            f.write("u\n")
        hyp = os.path.join(folder, "u.hyp")
        subprocess.run(["pocketsphinx_batch", "-ctl", os.path.join(folder, "u.ctl"), "-cepdir", folder,
                        "-cepext", ".raw", "-adcin", "yes", "-samprate", "16000", "-hyp", hyp, "-lm", lm,
                        "-dict", dictionary, "-topn", "64", "-logfn", "/dev/null"],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(hyp) as f:
            text = f.read()
    # The hypothesis line ends in "(u -score)".
    return " ".join(text.rsplit("(", 1)[0].split())


def edit_distance(ref, hyp):
    row = list(range(len(hyp) + 1))
    for i, r in enumerate(ref, 1):
        prev, row[0] = row[0], i
        for j, h in enumerate(hyp, 1):
            prev, row[j] = row[j], min(row[j] + 1, row[j - 1] + 1, prev + (r != h))
    return row[-1]


# --- the methods ----------------------------------------------------------

def speak(work, s, v):
    name = utterance_name(s, v)
    raw = os.path.join(work, "original", name + ".raw")
    if os.path.exists(raw):
        return
    _, voice, pitch, speed = VOICES[v]
    tmp = os.path.join(work, "original", name + ".22k.wav")
    run(["espeak-ng", "-v", voice, "-p", str(pitch), "-s", str(speed), "-w", tmp, sentences()[s]])
    # One resampling (repeatable dither), so the encoder's WAVE input and the
    # raw samples every other method reads are the same speech.
    run(["sox", "-R", tmp, "-r", "8000", "-e", "signed", "-b", "16", "-c", "1", raw[:-4] + ".wav"])
    run(["sox", raw[:-4] + ".wav", "-t", "raw", raw])
    os.remove(tmp)


def peer(work, method, name, tools):
    src = os.path.join(work, "original", name + ".raw")
    dst = os.path.join(work, method, name + ".raw")
    if method == "lpc10":
        run([tools["lpc10"], src, dst])
    else:
        bits = dst[:-4] + ".c2"
        run(["c2enc", "2400", src, bits])
        run(["c2dec", "2400", bits, dst])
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
    """Level and spectral distance of any method against the original (the
    peers' delay found by correlation)."""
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


# --- statistics -----------------------------------------------------------

def wer_with_interval(results, keys, rng):
    """Word error rate over `keys` (utterances) and a 95 % interval from
    resampling sentences with replacement (all voices of a sentence go together)."""
    by_sentence = {}
    for k in keys:
        e, n = results[k]
        acc = by_sentence.setdefault(k[0], [0, 0])
        acc[0] += e
        acc[1] += n
    groups = list(by_sentence.values())
    errors = sum(g[0] for g in groups)
    total = sum(g[1] for g in groups)
    rates = []
    for _ in range(BOOTSTRAP_ROUNDS):
        pick = [groups[rng.randrange(len(groups))] for _ in groups]
        rates.append(sum(g[0] for g in pick) / max(1, sum(g[1] for g in pick)))
    rates.sort()
    return 100.0 * errors / total, 100.0 * rates[int(0.025 * len(rates))], 100.0 * rates[int(0.975 * len(rates))]


def paired_difference(results_a, results_b, keys, rng):
    """WER(a) - WER(b) on the same utterances with its 95 % bootstrap interval."""
    by_sentence = {}
    for k in keys:
        acc = by_sentence.setdefault(k[0], [0, 0, 0])
        acc[0] += results_a[k][0]
        acc[1] += results_b[k][0]
        acc[2] += results_a[k][1]
    groups = list(by_sentence.values())
    diff = lambda gs: 100.0 * (sum(g[0] for g in gs) - sum(g[1] for g in gs)) / max(1, sum(g[2] for g in gs))
    samples = sorted(diff([groups[rng.randrange(len(groups))] for _ in groups]) for _ in range(BOOTSTRAP_ROUNDS))
    return diff(groups), samples[int(0.025 * len(samples))], samples[int(0.975 * len(samples))]


# --- main -----------------------------------------------------------------

def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default="build/default")
    ap.add_argument("--work", default="/tmp/zorvik-intelligibility")
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--methods", nargs="+", default=METHODS, choices=METHODS)
    ap.add_argument("--split", default="both", choices=["dev", "held-out", "both", "all"],
                    help="both also reports the held-out corner of unseen sentences and voices")
    ap.add_argument("--lpc10", default=None, help="the LPC-10 round-trip program (built from lpc10_roundtrip.c)")
    ap.add_argument("--redo", nargs="*", default=[], help="methods whose decoded speech is made anew")
    ap.add_argument("--json", default=None, help="write every figure to this file")
    args = ap.parse_args()
    jobs = max(1, min(args.jobs, 4))
    roundtrip = os.path.join(args.build, "encoder", "zorvik-roundtrip")
    tools = {"lpc10": args.lpc10 or os.path.join(args.work, "lpc10_roundtrip")}
    work = args.work
    for m in ["original"] + args.methods:
        os.makedirs(os.path.join(work, m), exist_ok=True)
    if "lpc10" in args.methods and not os.path.exists(tools["lpc10"]):
        run(["cc", "-O2", "-o", tools["lpc10"], os.path.join(HERE, "lpc10_roundtrip.c"), "-lspandsp"])

    splits = ["dev", "held-out"] if args.split == "both" else [args.split]
    keys = sorted({k for sp in splits for k in utterances(sp)})
    names = {k: utterance_name(*k) for k in keys}
    texts = sentences()
    lm, dictionary, lm_perplexity = write_language_model(work, texts)

    with futures.ThreadPoolExecutor(jobs) as pool:
        list(pool.map(lambda k: speak(work, *k), keys))
        roundtrip_tables = {}
        for m in args.methods:
            missing = [names[k] for k in keys
                       if m in args.redo or not os.path.exists(os.path.join(work, m, names[k] + ".raw"))]
            if m == "original" or not missing:
                continue
            if m.startswith("zorvik"):
                chunks = [missing[i::jobs] for i in range(jobs)]
                tables = pool.map(lambda c: zorvik(work, m, c, roundtrip) if c else "", chunks)
                roundtrip_tables[m] = "".join(tables)
            else:
                list(pool.map(lambda n: peer(work, m, n, tools), missing))

        cache_path = os.path.join(work, "recognised.json")
        cache = {}
        if os.path.exists(cache_path):
            with open(cache_path) as f:
                stored = json.load(f)
            if stored.get("recogniser") == RECOGNISER:
                cache = stored["text"]
        for m in args.redo:
            cache = {k: v for k, v in cache.items() if not k.startswith(m + "/")}
        jobs_list = [(m, k) for m in args.methods for k in keys if "%s/%s" % (m, names[k]) not in cache]
        heard = pool.map(lambda mk: recognise(os.path.join(work, mk[0], names[mk[1]] + ".raw"),
                                              os.path.join(work, "original", names[mk[1]] + ".raw"), lm, dictionary,
                                              names[mk[1]]), jobs_list)
        for (m, k), text in zip(jobs_list, heard):
            cache["%s/%s" % (m, names[k])] = text
        with open(cache_path, "w") as f:
            json.dump({"recogniser": RECOGNISER, "text": cache}, f, indent=0, sort_keys=True)

        figures = {}
        if os.path.exists(roundtrip):
            done = pool.map(lambda m: (m, compare_figures(roundtrip, work, m, list(names.values()))),
                            [m for m in args.methods if m != "original"])
            figures = dict(done)

    results = {m: {} for m in args.methods}
    for m in args.methods:
        for k in keys:
            ref = words(texts[k[0]])
            hyp = words(cache["%s/%s" % (m, names[k])])
            results[m][k] = (edit_distance(ref, hyp), len(ref))

    report = {"recogniser": RECOGNISER, "perplexity": lm_perplexity}
    print("recogniser: %s; task language model perplexity %.1f" % (RECOGNISER, lm_perplexity))
    # The strictly unseen corner of the held-out split: held-out sentences
    # spoken by held-out voices.
    for sp in splits + (["unseen"] if "held-out" in splits else []):
        sp_keys = utterances(sp)
        voices_here = sorted({k[1] for k in sp_keys})
        print("\n== %s: %d utterances (%d sentences x voices %s)" % (
            sp, len(sp_keys), len({k[0] for k in sp_keys}), ", ".join(VOICES[v][0] for v in voices_here)))
        header = "| method | all voices | " + " | ".join(VOICES[v][0] for v in voices_here) + " | level dB | LSD dB |"
        print(header)
        print("|" + "---|" * (header.count("|") - 1))
        for m in args.methods:
            rng = random.Random(20)
            total = wer_with_interval(results[m], sp_keys, rng)
            cells = ["**%.1f** [%.1f, %.1f]" % total]
            per_voice = {}
            for v in voices_here:
                vk = [k for k in sp_keys if k[1] == v]
                w = wer_with_interval(results[m], vk, rng)
                per_voice[VOICES[v][0]] = w
                cells.append("%.1f [%.1f, %.1f]" % w)
            fig = figures.get(m, {})
            fk = [fig[names[k]] for k in sp_keys if names[k] in fig]
            level = sum(f["level"] for f in fk) / len(fk) if fk else 0.0
            lsd = sum(f["lsd"] for f in fk) / len(fk) if fk else 0.0
            cells += ["%+.2f" % level if fk else "0", "%.2f" % lsd if fk else "0"]
            print("| %s | %s |" % (m, " | ".join(cells)))
            report.setdefault(sp, {})[m] = {"wer": total, "voices": per_voice, "level": level, "lsd": lsd}
        peers = [p for p in ("lpc10", "codec2") if p in args.methods]
        for m in [m for m in args.methods if m.startswith("zorvik")]:
            for p in peers:
                d = paired_difference(results[m], results[p], sp_keys, random.Random(21))
                print("  %s - %s: %+.1f points [%.1f, %.1f]" % (m, p, *d))
                report[sp].setdefault("differences", {})["%s-%s" % (m, p)] = d
    for m, table in roundtrip_tables.items():
        print("\nround trip, %s:\n%s" % (m, table))
    if args.json:
        with open(args.json, "w") as f:
            json.dump(report, f, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
