#!/usr/bin/env python3
"""Writes an archive of varied, realistic content for the benchmark.

usage: make_bench_arc.py OUT.arc [MEGABYTES]
       make_bench_arc.py --entries N OUT.arc [MEGABYTES]
       make_bench_arc.py --mix N OUT.arc [MEGABYTES]

Without --entries: entries of 1 KB to 4 MB, as many as make about MEGABYTES
MiB of archive (default 100): message files, block-compressed and uncompressed
textures, PCM audio, structured binary data and already-compressed data, in the
proportions of a real game archive; few, mostly large entries.

With --entries N: exactly N entries of 1 KB to 4 MB whose content adds up to
about MEGABYTES MiB (default 100), small ones dominating as in a real archive
(half of them under 10 KB, nine in ten under 64 KB, the largest 4 MB): plain
text, message files, DXT1 textures, PCM audio and binary data.

With --mix N: N entries whose content adds up to about MEGABYTES MiB (default
100), sizes from 1 KB to 4 MB on a log scale, most of them small, in fixed
shares of the entries: 15 % message files in English, French, German or
Japanese (labels, colour tags, line breaks inside messages), 30 % DXT1 textures
with full or shortened mip chains, 20 % 16-bit stereo PCM sounds, 15 % English
prose and 20 % binary tables of records with random bytes between them.

All three are deterministic.
"""
import array
import bisect
import functools
import itertools
import math
import random
import struct
import sys
import zlib

WORDS = ("the of and to in is you that it he was for on are as with his they at be this have from "
         "or one had by word but not what all were we when your can said there use an each which she "
         "do how their if will up other about out many then them these so some her would make like him "
         "into time has look two more write go see number no way could people my than first water been "
         "sword shield potion dragon village castle quest hunter monster forest ancient crystal").split()


def gmd(rng, size):
    messages, total = [], 0
    while total < size:
        line = " ".join(rng.choice(WORDS) for _ in range(rng.randint(3, 24)))
        if rng.random() < 0.2:
            line += "\n" + " ".join(rng.choice(WORDS) for _ in range(rng.randint(2, 10)))
        messages.append(line.capitalize() + ".")
        total += len(line) + 2
    strings = b"".join(m.encode() + b"\0" for m in messages)
    labels = rng.randbytes(4 * 32 + 2048 + 64)
    head = b"GMD\0" + bytes(16) + struct.pack("<iiiii", 4, len(messages), 64, len(strings), 4)
    return head + b"name\0" + labels + strings


def tex(rng, size, code=None, wide=False):
    """A texture of at most about size bytes; wide allows twice as wide as high."""
    code = code or rng.choice((19, 42, 42, 48, 7))
    bpp = {19: 0.5, 42: 1.0, 48: 1.0, 7: 4.0}[code]
    side = 4
    while (side * 2) * (side * 2) * bpp * 4 / 3 <= size and side < 4096:
        side *= 2
    width = side * 2 if wide and side < 4096 and (side * 2) * side * bpp * 4 / 3 <= size else side
    levels, w, h = [], width, side
    while w >= 4 and h >= 4:
        levels.append(block_level(rng, code, w, h))
        w, h = w // 2, h // 2
    if code == 7:
        levels = levels[:1]
    info = len(levels) | (width << 6) | (side << 19)
    offset, table = 16 + 8 * len(levels), b""
    for level in levels:
        table += struct.pack("<II", offset, 0)
        offset += len(level)
    return b"TEX\0" + struct.pack("<IIBBH", 0xA0, info, 0, code, 1) + table + b"".join(levels)


def block_level(rng, code, w, h):
    blocks = (w // 4) * (h // 4)
    if code == 7:  # RGBA gradients with noise
        row = bytes((x * 255 // w) & 0xFF for x in range(w * 4))
        return b"".join(bytes(b ^ n for b, n in zip(row, rng.randbytes(len(row)))) if y % 3 else row
                        for y in range(h))
    # Block-compressed: endpoints from a small palette, random indices.
    palette = [rng.randbytes(4 if code == 19 else 8) for _ in range(32)]
    index_bytes = 4 if code == 19 else 8
    return b"".join(rng.choice(palette) + rng.randbytes(index_bytes) for _ in range(blocks))


def wav(rng, size):
    rate, samples = 44100, size // 2
    f1, f2 = rng.uniform(100, 800), rng.uniform(800, 4000)
    period = array.array("h", (int(9000 * math.sin(2 * math.pi * f1 * i / rate) +
                                   3000 * math.sin(2 * math.pi * f2 * i / rate)) for i in range(rate)))
    noise = rng.randbytes(samples)
    pcm = bytearray(period.tobytes() * (samples // rate + 1))[: samples * 2]
    pcm[0::16] = noise[: len(pcm[0::16])]  # low bits of every eighth sample
    fmt = struct.pack("<HHIIHH", 1, 1, rate, rate * 2, 2, 16)
    body = b"WAVE" + b"fmt " + struct.pack("<I", 16) + fmt + b"data" + struct.pack("<I", len(pcm)) + bytes(pcm)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def text(rng, size):
    """Plain text, taken as it is: a heading and lines of words."""
    out = [rng.choice(("Credits", "Notes", "Mission")) + "\r\n"]
    total = len(out[0])
    while total < size:
        line = " ".join(rng.choice(WORDS) for _ in range(rng.randint(4, 16))).capitalize() + ".\r\n"
        out.append(line)
        total += len(line)
    return "".join(out).encode()[:size]


def records(rng, size):
    out = bytearray(b"XFS\0")
    x = 0.0
    while len(out) < size:
        x += rng.uniform(-1, 1)
        out += struct.pack("<fiHH", x, rng.randint(0, 100), len(out) & 0xFFFF, 7)
    return bytes(out[:size])


def packed(rng, size):
    return b"OGG\0" + rng.randbytes(size - 4)


KINDS = ((tex, 0.40, "tex"), (wav, 0.20, "snd"), (gmd, 0.10, "msg"), (records, 0.20, "dat"), (packed, 0.10, "bin"))


def dxt1(rng, size):
    return tex(rng, size, code=19, wide=True)


def gmd_sized(rng, size):
    # The label block of a generated message file takes about 2.3 KB.
    return gmd(rng, max(size - 2300, 64))


# Kinds by number of entries for the archive of many entries.
MANY_KINDS = ((text, 0.10, "txt"), (gmd_sized, 0.15, "msg"), (dxt1, 0.30, "tex"), (wav, 0.15, "snd"),
              (records, 0.20, "dat"), (packed, 0.10, "bin"))


def many_sizes(count, total):
    """count sizes from 1 KB to 4 MB adding up to about total bytes: nine in ten
    from 1 to 64 KB, evenly on a log scale, the rest from 64 KB to 4 MB, thinning
    out towards the top; the exponent that meets the total is found by bisection."""
    def sizes(k):
        out = []
        for i in range(count):
            q = (i + 0.5) / count
            out.append(int(1024 * 64 ** (q / 0.9)) if q < 0.9 else int(65536 * 64 ** (((q - 0.9) / 0.1) ** k)))
        return out
    lo, hi = 0.01, 100.0
    for _ in range(60):
        mid = (lo + hi) / 2
        lo, hi = (mid, hi) if sum(sizes(mid)) > total else (lo, mid)
    return sizes(hi)


def generate(rng, target):
    """Entries until the archive reaches about target bytes."""
    entries, archive_size = [], 0
    while archive_size < target:
        make, _, folder = rng.choices(KINDS, weights=[k[1] for k in KINDS])[0]
        size = int(math.exp(rng.uniform(math.log(1024), math.log(4 * 1024 * 1024))))
        content = make(rng, size)
        name = "bench\\%s\\%s_%04d" % (folder, folder, len(entries))
        entries.append((name, content, zlib.compress(content, 6)))
        archive_size += len(entries[-1][2]) + 80
    return entries


def generate_many(rng, count, total):
    """count entries whose content adds up to about total bytes."""
    # Textures have sides of powers of two and come out below the size asked
    # for: ask for a little more in all.
    sizes = many_sizes(count, int(total * 1.07))
    rng.shuffle(sizes)
    entries = []
    for size in sizes:
        make, _, folder = rng.choices(MANY_KINDS, weights=[k[1] for k in MANY_KINDS])[0]
        content = make(rng, size)
        name = "many\\%s\\%s_%04d" % (folder, folder, len(entries))
        entries.append((name, content, zlib.compress(content, 6)))
    return entries


# The mixed archive: a fixed count of entries of every kind in fixed shares,
# sizes spread over 1 KB to 4 MB on a log scale.

ENGLISH = WORDS + (
    "hunt hunted hunting beast beasts serpent claw claws fang horn scale scales hide bone bones blade blades "
    "bow arrow arrows armor helm gauntlet boots cloak ring amulet staff spear hammer axe lance archer camp "
    "guild hall chief elder smith merchant traveler scholar captain soldier guard child mother father "
    "brother sister friend stranger river lake sea shore island desert valley mountain cliff cave ruins "
    "temple tower bridge road gate wall harbor market field farm orchard storm rain snow wind thunder "
    "fire ice stone iron gold silver copper herb herbs mushroom honey meat fish bread ale wine coin coins "
    "reward contract request report letter map journal record memory dream night morning evening winter "
    "summer spring autumn north south east west far near deep high low dark bright cold warm old young "
    "quiet loud strong weak swift slow brave afraid tired hungry wounded safe lost found ready rare "
    "common strange great small long short heavy light broken sharp dull red black white green blue "
    "walk walked run ran climb climbed carry carried bring brought leave left return returned gather "
    "gathered follow followed watch watched wait waited speak spoke tell told ask asked answer answered "
    "know knew think thought feel felt hear heard seem seemed begin began stop stopped fall fell rise rose "
    "open opened close closed break broke build built keep kept lose win won fight fought rest rested "
    "never always often again still only even just before after while until because though since "
    "across along among around behind below beneath beside beyond during inside through toward under "
    "upon within without").split()
FRENCH = (
    "le la les un une des du de et dans pour avec sur sous est sont était sera a ont il elle ils elles "
    "nous vous on ne pas plus très bien déjà encore toujours jamais ici là où qui que quoi mais ou donc "
    "épée bouclier potion dragon village château quête chasseur chasseuse monstre forêt ancien ancienne "
    "cristal héros trésor porte clé chemin nuit jour ciel terre feu eau vent pierre roi reine chevalier "
    "marchand auberge armure arc flèche magie sort puissant sombre lumière ombre nord sud montagne rivière "
    "griffe écaille corne croc cuir os lame marteau lance hache camp guilde forgeron récompense contrat "
    "mission rapport lettre carte souvenir rêve matin soir hiver été printemps automne tempête neige "
    "glace fer argent cuivre herbe champignon miel viande poisson pain vin pièce trouver trouvé prendre "
    "pris donner donné ouvrir ouvert fermer combattre parler aller venir revenir attendre suivre chercher "
    "vaincre vaincu blessé fatigué prêt rare étrange grand petit long lourd léger brisé rouge noir blanc "
    "vert bleu frère sœur ami étranger capitaine soldat garde enfant mère père île désert vallée falaise "
    "grotte ruines temple tour pont route marché champ ferme").split()
GERMAN = (
    "der die das den dem des ein eine einen einem und oder aber in im mit für auf unter über ist sind war "
    "wird hat haben er sie es wir ihr nicht kein keine sehr mehr noch schon immer nie hier dort wo wer "
    "was wenn weil doch Schwert Schild Trank Drache Dorf Burg Aufgabe Jäger Jägerin Ungeheuer Wald uralt "
    "Kristall Held Schatz Tür Schlüssel Weg Nacht Tag Himmel Erde Feuer Wasser Wind Stein König Königin "
    "Ritter Händler Gasthaus Rüstung Bogen Pfeil Magie Zauber mächtig dunkel Licht Schatten Norden Süden "
    "Berg Fluss Klaue Schuppe Horn Fang Leder Knochen Klinge Hammer Lanze Axt Lager Gilde Schmied "
    "Belohnung Vertrag Auftrag Bericht Brief Karte Erinnerung Traum Morgen Abend Winter Sommer Frühling "
    "Herbst Sturm Schnee Eis Eisen Gold Silber Kupfer Kraut Pilz Honig Fleisch Fisch Brot Wein Münze "
    "finden gefunden nehmen genommen geben gegeben öffnen schließen kämpfen sprechen gehen kommen "
    "zurückkehren warten folgen suchen besiegen besiegt verletzt müde bereit selten seltsam groß klein "
    "lang schwer leicht zerbrochen rot schwarz weiß grün blau Bruder Schwester Freund Fremder Hauptmann "
    "Soldat Wache Kind Mutter Vater Insel Wüste Tal Klippe Höhle Ruinen Tempel Turm Brücke Straße Markt "
    "Feld Hof größer schöner mußte").split()
JAPANESE_NOUNS = ("竜 村 城 剣 盾 回復薬 森 古代の遺跡 水晶 勇者 宝 扉 鍵 道 夜 空 炎 水 風 石 王 騎士 商人 宿屋 鎧 弓 "
                  "魔法 魔物 旅人 報酬 依頼 広場 鍛冶屋 爪 鱗 角 牙 骨 槍 斧 杖 指輪 首飾り 地下牢 塔 橋 港 "
                  "雪山 砂漠 火山 沼地 地図 手紙 記録 夢 朝 嵐 氷 鉄 薬草 キノコ 蜂蜜 肉 魚 パン 酒 お金").split()
JAPANESE_ENDINGS = ("を手に入れた。 へ向かおう。 が現れた！ を倒した！ に話しかけますか？ を調べた。 は見つからなかった。 "
                    "を引き受けました。 を届けてほしい。 が必要です。 はもう使えない。 を探している。 に気をつけろ。 "
                    "を持っていますか？ が壊れてしまった。 を売りますか？ で休みますか？ はどこにある？").split()
NAMES = ("Aldric", "Mireille", "Sorenne", "Kaelith", "Brennan", "Ysolde", "Tamsin", "Oswin", "Liora", "Corvin")
COLOURS = ("RED", "YEL", "GRN", "BLU", "ORG", "PUR")
LANGUAGES = ("eng", "fre", "ger", "jpn")
VOCABULARIES = {"eng": ENGLISH, "fre": FRENCH, "ger": GERMAN}
# Words drawn with the frequencies of a real language: the k-th of a list
# about as often as 1/k of the first.
RANKS = {name: list(itertools.accumulate(1 / (k + 1) for k in range(len(words))))
         for name, words in VOCABULARIES.items()}


def coloured(rng, word):
    return "<COL %s>%s</COL>" % (rng.choice(COLOURS), word)


def sentence(rng, language):
    if language == "jpn":
        noun = rng.choice(JAPANESE_NOUNS)
        if rng.random() < 0.2:
            noun = coloured(rng, noun)
        # Names of people stay in Latin letters.
        return "%s、%s%s" % (rng.choice(NAMES), noun, rng.choice(JAPANESE_ENDINGS))
    words = rng.choices(VOCABULARIES[language], cum_weights=RANKS[language], k=rng.randint(3, 16))
    if rng.random() < 0.2:
        at = rng.randrange(len(words))
        words[at] = coloured(rng, words[at])
    if rng.random() < 0.3:
        words.insert(rng.randrange(len(words)), rng.choice(NAMES))
    text = " ".join(words)
    return text[0].upper() + text[1:] + rng.choice(".....!?")


def message(rng, language):
    """One to three sentences; some with line breaks between them, a few empty."""
    if rng.random() < 0.02:
        return ""
    parts = [sentence(rng, language) for _ in range(rng.choice((1, 1, 1, 2, 2, 3)))]
    return "".join(p + (rng.choice(("\n", "\n", " ")) if i < len(parts) - 1 else "") for i, p in enumerate(parts))


def gmd_mix(rng, size):
    """A message file of about size bytes, at least one message, in one language:
    a label per message (table, hash buckets and label names), then the strings."""
    language = rng.choice(LANGUAGES)
    name = ("msg_%s_%04d" % (language, rng.randrange(10000))).encode()
    labels, messages, total = [], [], 40 + len(name) + 1 + 2048
    while not messages or total < size or not messages[-1]:
        labels.append(("MSG_%s_%04d" % (rng.choice(("ITEM", "QUEST", "TALK", "MENU", "HELP")), len(labels))).encode())
        messages.append(message(rng, language).encode())
        total += 32 + len(labels[-1]) + 1 + len(messages[-1]) + 1
    names, table, buckets = b"", b"", [0] * 256
    for i, label in enumerate(labels):
        digest = zlib.crc32(label)
        table += struct.pack("<IIIIQQ", i, digest, zlib.adler32(label), 0, len(names), buckets[digest & 0xFF])
        buckets[digest & 0xFF] = i + 1
        names += label + b"\0"
    strings = b"".join(m + b"\0" for m in messages)
    head = b"GMD\0" + bytes(16) + struct.pack(
        "<iiiii", len(labels), len(messages), len(names), len(strings), len(name))
    return head + name + b"\0" + table + struct.pack("<256Q", *buckets) + names + strings


@functools.lru_cache(maxsize=None)
def dxt1_shapes(chain):
    """Every DXT1 texture of sides of powers of two up to four to one, as
    (bytes, square, width, height, levels), smallest first. chain under 0.5
    keeps the full chain of levels down to 1 x 1, else a share of it that grows
    with chain, from the first level alone to all but the last."""
    shapes = []
    for width in (4 << i for i in range(11)):
        for height in (width // 4, width // 2, width, width * 2, width * 4):
            if 4 <= height <= 4096:
                full = max(width, height).bit_length()
                levels = full if chain < 0.5 else 1 + int((chain - 0.5) * 2 * (full - 1))
                size = 16 + 8 * levels + sum(max(width >> i, 4) * max(height >> i, 4) // 2 for i in range(levels))
                shapes.append((size, width == height, width, height, levels))
    return sorted(shapes)


def dxt1_shape(size, chain):
    """The largest of those textures of at most size bytes, a square one where sizes tie."""
    shapes = dxt1_shapes(chain)
    return shapes[max(bisect.bisect_right(shapes, (size, True, 1 << 30)) - 1, 0)]


def dxt1_mix(rng, width, height, levels):
    info = levels | (width << 6) | (height << 19)
    data = [block_level(rng, 19, max(width >> i, 4), max(height >> i, 4)) for i in range(levels)]
    offset, table = 16 + 8 * levels, b""
    for level in data:
        table += struct.pack("<II", offset, 0)
        offset += len(level)
    return b"TEX\0" + struct.pack("<IIBBH", 0xA0, info, 0, 19, 1) + table + b"".join(data)


LOW_BITS = bytes(b & 0x1F for b in range(256))


def stereo_wav(rng, size):
    """16-bit stereo PCM at 44100 Hz, about size bytes: two to four tones, mixed
    differently on each side and repeating every second, with noise in the
    five lowest bits of every sample."""
    rate, frames = 44100, max((size - 44) // 4, 1)
    tones = [(rng.uniform(60, 4000), rng.uniform(0, 2 * math.pi), rng.uniform(1000, 6000), rng.random())
             for _ in range(rng.randint(2, 4))]
    second = array.array("h")
    for i in range(min(frames, rate)):
        left = right = 0.0
        for freq, phase, amplitude, pan in tones:
            v = amplitude * math.sin(2 * math.pi * freq * i / rate + phase)
            left += v * (1 - pan)
            right += v * pan
        second.append(int(left))
        second.append(int(right))
    pcm = (second.tobytes() * (frames // rate + 1))[: frames * 4]
    noise = bytearray(len(pcm))
    noise[0::2] = rng.randbytes(len(pcm) // 2).translate(LOW_BITS)
    pcm = (int.from_bytes(pcm, "little") ^ int.from_bytes(noise, "little")).to_bytes(len(pcm), "little")
    fmt = struct.pack("<HHIIHH", 1, 2, rate, rate * 4, 4, 16)
    return (b"RIFF" + struct.pack("<I", 36 + len(pcm)) + b"WAVE" + b"fmt " + struct.pack("<I", 16) + fmt +
            b"data" + struct.pack("<I", len(pcm)) + pcm)


def prose(rng, size):
    """English prose of size bytes: a title, then paragraphs of sentences, one
    paragraph a line, lines ending in CR LF and an empty line between paragraphs."""
    out = ["%s of the %s\r\n\r\n" % (rng.choice(("Chronicle", "Journal", "Letters", "Story", "Notes")),
                                    rng.choice(ENGLISH).capitalize())]
    total = len(out[0])
    while total < size:
        paragraph = []
        for _ in range(rng.randint(2, 7)):
            words = rng.choices(ENGLISH, cum_weights=RANKS["eng"], k=rng.randint(5, 24))
            if len(words) > 8 and rng.random() < 0.5:
                words[rng.randrange(2, len(words) - 2)] += ","
            paragraph.append(" ".join(words).capitalize() + rng.choice("........!?"))
        out.append(" ".join(paragraph) + "\r\n\r\n")
        total += len(out[-1])
    return "".join(out).encode()[:size]


def tables(rng, size):
    """Binary data of size bytes: tables of little-endian records (ids counting
    up, kinds and flags, coordinates that wander, hashes), with runs of random
    bytes between them."""
    out = bytearray(rng.choice((b"REC\0", b"TBL\0")) + struct.pack("<HHI", 3, 0, size))
    ident = rng.randrange(1000)
    while len(out) < size:
        if rng.random() < 0.3:
            out += rng.randbytes(rng.randint(64, 4096))
            continue
        kind, x, y, z = rng.randrange(16), rng.uniform(-500, 500), rng.uniform(0, 50), rng.uniform(-500, 500)
        for _ in range(rng.randint(8, 256)):
            ident += rng.choice((1, 1, 1, 2))
            x, z = x + rng.uniform(-4, 4), z + rng.uniform(-4, 4)
            out += struct.pack("<IHHfffI", ident, kind, rng.choice((0, 0, 1, 3, 0x100)), x, y, z,
                               rng.getrandbits(32) if rng.random() < 0.3 else 0)
    return bytes(out[:size])


# Kinds of the mixed archive: its folder, its share of the entries, the
# bytes it makes of a size and a second draw from 0 to 1, and its content.
MIX_KINDS = (
    ("msg", 0.15, lambda size, _: max(size, 2400), lambda rng, size, _: gmd_mix(rng, size)),
    ("tex", 0.30, lambda size, chain: dxt1_shape(size, chain)[0],
     lambda rng, size, chain: dxt1_mix(rng, *dxt1_shape(size, chain)[2:])),
    ("snd", 0.20, lambda size, _: 44 + 4 * max((size - 44) // 4, 1), lambda rng, size, _: stereo_wav(rng, size)),
    ("txt", 0.15, lambda size, _: size, lambda rng, size, _: prose(rng, size)),
    ("dat", 0.20, lambda size, _: size, lambda rng, size, _: tables(rng, size)),
)


def generate_mix(rng, count, total):
    """count entries of the mixed kinds, in their shares, whose content adds up
    to about total bytes. Sizes go from 1 KB to 4 MB on a log scale: 1 KB times
    e ** x, x from 0 to log(4096) drawn with a density that falls off as
    e ** (-a * x). For a = 0, evenly on the log scale, they would come to some
    500 KB each; the a that meets the total, found by bisection, makes the
    small ones more common."""
    kinds = []
    for kind, end in zip(MIX_KINDS, itertools.accumulate(k[1] for k in MIX_KINDS)):
        kinds += [kind] * (round(count * end) - len(kinds))
    rng.shuffle(kinds)
    draws = [(rng.random(), rng.random()) for _ in kinds]
    top = math.log(4096)

    def sizes(a):
        return [int(1024 * math.exp(-math.log(1 - u * (1 - math.exp(-a * top))) / a)) for u, _ in draws]

    def made(a):
        return sum(kind[2](size, chain) for kind, size, (_, chain) in zip(kinds, sizes(a), draws))

    lo, hi = 0.001, 10.0
    for _ in range(60):
        mid = (lo + hi) / 2
        lo, hi = (mid, hi) if made(mid) > total else (lo, mid)
    entries = []
    for kind, size, (_, chain) in zip(kinds, sizes(hi), draws):
        content = kind[3](rng, size, chain)
        name = "mix\\%s\\%s_%04d" % (kind[0], kind[0], len(entries))
        entries.append((name, content, zlib.compress(content, 6)))
    return entries


def main():
    args = sys.argv[1:]
    make, count = None, None
    generators = {"--entries": generate_many, "--mix": generate_mix}
    if args[:1] and args[0] in generators:
        make, count, args = generators[args[0]], int(args[1]), args[2:]
    if not 1 <= len(args) <= 2:
        sys.exit(__doc__)
    out, megabytes = args[0], float(args[1]) if len(args) > 1 else 100
    rng = random.Random(20261216)
    target = int(megabytes * 1024 * 1024)
    entries = make(rng, count, target) if make else generate(rng, target)
    with open(out, "wb") as f:
        f.write(b"ARC\0" + struct.pack("<HH", 7, len(entries)))
        offset = 8 + 80 * len(entries)
        for name, content, z in entries:
            f.write(name.encode().ljust(64, b"\0") + struct.pack("<IiIi", 0, len(z), len(content) | 0x40000000, offset))
            offset += len(z)
        for _, _, z in entries:
            f.write(z)
    inflated = sum(len(c) for _, c, _ in entries)
    print("%s: %d entries, %.1f MB archive, %.1f MB inflated" % (out, len(entries), offset / 1e6, inflated / 1e6))


if __name__ == "__main__":
    main()
