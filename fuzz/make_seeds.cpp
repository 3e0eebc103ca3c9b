// Writes the seed inputs of every fuzz target, made from the test fixtures:
// make_seeds <folder> <example.arc>; target T's seeds go to <folder>/T.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "PngFixtures.h"
#include "formats/Png.h"

namespace {

namespace fs = std::filesystem;
using korvath::test::Bytes;
using namespace korvath::test;

// The length is given because a plain C string would end at the leading zero byte and leave the
// marker empty.
const std::string kMarker{"\0KVP", 4};  // between the parts of one input

Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The marker stands only between parts, none before the first or after the last, so a single part
// comes out unchanged.
Bytes Join(const std::vector<Bytes>& parts) {
  Bytes out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out.insert(out.end(), kMarker.begin(), kMarker.end());
    out.insert(out.end(), parts[i].begin(), parts[i].end());
  }
  return out;
}

// A picture of `width` x `height` in which every byte differs from its
// neighbours, written by the program's own PNG writer.
Bytes WrittenPng(uint32_t width, uint32_t height) {
  // Widening `width` first keeps the product from being formed in 32 bits. At four bytes a pixel,
  // 5 x 3 takes 60 bytes.
  korvath::RgbaPicture picture{width, height, Pattern(size_t{width} * height * 4, 11)};
  const korvath::ByteBuffer png = korvath::EncodePng(picture);
  return Bytes(png.begin(), png.end());
}

// A size hint in two bytes, then the stream.
Bytes Hinted(uint16_t hint, const Bytes& stream) {
  // Low byte first: a hint of 300 (0x012C) becomes 2C 01.
  Bytes out = {static_cast<uint8_t>(hint), static_cast<uint8_t>(hint >> 8)};
  out.insert(out.end(), stream.begin(), stream.end());
  return out;
}

// Header, table, then every entry deflated at level 9.
Bytes Arc(const std::vector<ArcEntrySpec>& entries) {
  std::vector<ArcEntrySpec> specs = entries;
  // Whatever level the caller's spec holds is replaced, in the copy only.
  for (ArcEntrySpec& e : specs) e.level = 9;
  return BuildArc(specs);
}

void Save(const fs::path& folder, const std::string& target, const std::string& name, const Bytes& bytes) {
  fs::create_directories(folder / target);
  std::ofstream out(folder / target / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_seeds <folder> <example.arc>\n");
    return 2;
  }
  const fs::path folder = argv[1];
  std::ifstream in(argv[2], std::ios::binary);
  // The empty braces are the end-of-stream iterator. A file that cannot be opened yields no bytes,
  // so a missing and an empty archive both end in the message below.
  const Bytes example{std::istreambuf_iterator<char>(in), {}};
  if (example.empty()) {
    std::fprintf(stderr, "cannot read %s\n", argv[2]);
    return 1;
  }

  const Bytes gmd = GmdOf({"Hello", "one\ntwo", "", "a<\\n>b", "\xC3\xA9t\xC3\xA9\r\n"});
  const Bytes gmdLabels = GmdOf({"x", "y"}, 1);
  // Both tex19 and dds19 are built from these levels, so the DDS file carries the texture's own
  // block data; bc7Levels does the same for tex48 and dds48.
  const auto dxt1Levels = BlockLevels(8, 16, 8, 5);
  const Bytes tex19 = MakeTex({19, 16, 8, dxt1Levels});
  const Bytes tex7 = MakeTex({7, 4, 2, {Pattern(32, 3)}, 4});
  const auto bc7Levels = BlockLevels(16, 8, 8, 2);
  const Bytes tex48 = MakeTex({48, 8, 8, bc7Levels});
  const Bytes tex23 = MakeTex({23, 4, 4, {Pattern(16, 9)}});
  const Bytes dds19 = DdsFile(FourCC("DXT1"), 4, 16, 8, 5, Concat(dxt1Levels));
  // As long as the pixels of tex7 (4 x 2 x 4 = 32 bytes), but made with 5 in place of 3.
  const Bytes dds7 = DdsFile(0, 0x41, 4, 2, 1, Pattern(32, 5));
  const Bytes dds48 = DdsFile(FourCC("DX10"), 4, 8, 8, 2, Concat(bc7Levels), 98);
  const Bytes dds23 = DdsFile(0, 4, 4, 4, 1, Pattern(16, 7));
  // The count keeps the zero bytes of the size field: 4 + 4 + 4 + 4 = 16. Without it the string
  // would end after the \x04.
  const Bytes wav = B(std::string("RIFF\x04\0\0\0WAVEfmt ", 16));
  const Bytes xfs = B(std::string("XFS\0\1\2\3\4\5", 9));
  const Bytes png = {0x89, 'P', 'N', 'G', 13, 10, 26, 10};

  const Bytes mixed = Arc({{"a\\b\\msg", gmd},
                           {"tex\\icon", tex19},
                           {"tex\\rgba", tex7},
                           {"snd\\click", wav},
                           {"data\\x", xfs},
                           {"top", png}});
  // The first name is 60 + 4 = 64 characters long; the second starts with two dots and mixes both
  // separators.
  const Bytes longName = Arc({{std::string(60, 'n') + "\\abc", xfs}, {"..b\\c/d", png}});
  const Bytes empty = Arc({});

  Save(folder, "entry_table", "example", example);
  Save(folder, "entry_table", "mixed", mixed);
  Save(folder, "entry_table", "long_name", longName);
  Save(folder, "entry_table", "empty", empty);

  Save(folder, "export", "example", example);
  Save(folder, "export", "mixed", mixed);
  Save(folder, "export", "long_name", longName);

  // The exported files of the mixed archive in name order: a/b/msg.txt,
  // data/x.xfs, snd/click.wav, tex/icon.dds, tex/rgba.dds, top.dat.
  Save(folder, "import", "example", example);
  // The parts follow the name order above, not the order in which the entries stand in `mixed`.
  // The text has five lines for the five texts of gmd, the third of them empty.
  Save(folder, "import", "mixed_edited",
       Join({mixed, B("\xEF\xBB\xBFHi\r\none<\\r><\\n>two\r\n\r\nx\r\ny\r\n"), B("XFS\0edited"), wav, dds19, dds7,
             png}));

  const Bytes zGmd = Deflate(gmd, 9);
  Save(folder, "inflate", "no_hint", Hinted(0, zGmd));
  Save(folder, "inflate", "exact_hint", Hinted(static_cast<uint16_t>(tex19.size()), Deflate(tex19, 9)));
  Save(folder, "inflate", "small_hint", Hinted(3, Deflate(gmdLabels, 6)));
  Save(folder, "inflate", "stored", Hinted(0, Deflate(png, 0)));
  Save(folder, "inflate", "empty", Hinted(0, Deflate({}, 9)));
  // Nine bytes are more than the four of a zlib checksum, so the compressed data itself ends
  // early.
  Save(folder, "inflate", "cut_short", Hinted(0, Bytes(zGmd.begin(), zGmd.end() - 9)));
  Bytes trailing = zGmd;
  trailing.insert(trailing.end(), {'t', 'a', 'i', 'l'});
  Save(folder, "inflate", "trailing_bytes", Hinted(0, trailing));

  Save(folder, "gmd", "plain", gmd);
  Save(folder, "gmd", "labels", gmdLabels);
  // The literal is split after \xBF because the A would otherwise be read as a further hex digit.
  // The text mixes \r\n, \n and a lone \r.
  Save(folder, "gmd", "edited", Join({gmd, B("\xEF\xBB\xBF" "A\r\nB<\\n>C\r\n\r\nD\nE\rF")}));
  // UTF-16 with the low byte first: the lines x and y, one for each text of gmdLabels.
  Save(folder, "gmd", "utf16", Join({gmdLabels, B(std::string("\xFF\xFEx\0\r\0\n\0y\0", 10))}));

  Save(folder, "tex", "dxt1", tex19);
  Save(folder, "tex", "rgba", tex7);
  Save(folder, "tex", "bc7", tex48);
  Save(folder, "tex", "unknown_code", tex23);
  Save(folder, "tex", "dxt1_edited", Join({tex19, dds19}));
  Save(folder, "tex", "rgba_edited", Join({tex7, dds7}));
  Save(folder, "tex", "bc7_edited", Join({tex48, dds48}));

  Save(folder, "dds", "dxt1", dds19);
  Save(folder, "dds", "rgba", dds7);
  Save(folder, "dds", "bc7", dds48);
  Save(folder, "dds", "fourcc0", dds23);

  // Written by the program, and the other kinds of PNG made with zlib.
  Save(folder, "png", "rgba_1x1", WrittenPng(1, 1));
  Save(folder, "png", "rgba_5x3", WrittenPng(5, 3));
  Save(folder, "png", "rgba_16x9", WrittenPng(16, 9));
  // Three colours but only two alpha values: PNG makes the third colour opaque.
  Save(folder, "png", "palette_trns", MakePng({3, 2, 4, kPalette, {0, 1, 2, 2, 1, 0}, {9, 8, 7, 6, 5, 4, 3, 2, 1}, {0, 128}}));
  // A row of 11 one-bit samples fills one byte and three bits of the next, so each row ends in
  // padding.
  Save(folder, "png", "grey_1bit", MakePng({11, 2, 1, kGrey, {1, 0, 1, 1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1, 0, 1, 0, 0, 1, 1, 1}}));
  Save(folder, "png", "grey_alpha_16bit", MakePng({2, 1, 16, kGreyAlpha, {0x1234, 0xFFFF, 0x00FF, 0x8000}}));
  // The transparent colour is 1, 2, 3 as big-endian pairs, which matches the first pixel and not
  // the second.
  Save(folder, "png", "rgb_16bit_trns",
       MakePng({2, 1, 16, kRgb, {1, 2, 3, 0xFFFF, 0x8000, 0}, {}, {0, 1, 0, 2, 0, 3}}));
  std::vector<uint16_t> ramp;
  // The values climb by 5 and wrap: i = 51 gives 255, i = 52 gives 4.
  for (uint16_t i = 0; i < 9 * 7 * 3; ++i) ramp.push_back(static_cast<uint16_t>(i * 5 % 256));
  Save(folder, "png", "rgb_interlaced", MakePng({9, 7, 8, kRgb, ramp, {}, {}, true}));

  Save(folder, "text", "utf8_bom", B("\xEF\xBB\xBF" "one\r\ntwo\rthree\nfour \xE2\x82\xAC\r\n"));
  Save(folder, "text", "utf8_plain", B("caf\xC3\xA9\nend"));
  // The last four bytes are the surrogate pair D83D DE00, one character in two units. The split
  // keeps the a out of the \xFE escape.
  Save(folder, "text", "utf16le", B(std::string("\xFF\xFE" "a\0\r\0\n\0\x3D\xD8\x00\xDE", 12)));
  Save(folder, "text", "utf16be", B(std::string("\xFE\xFF\0a\0\n\xD8\x3D\xDE\x00", 10)));
  // 0x80 cannot start a UTF-8 character, so these bytes are not valid UTF-8.
  Save(folder, "text", "cp1252", B("\x80\x81 na\xEFve\r\n\x9F"));
  Save(folder, "text", "nul", B(std::string("before\0after", 12)));
  return 0;
}
