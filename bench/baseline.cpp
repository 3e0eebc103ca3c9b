// The plain way to do the program's work, for the benchmark to compare with:
// zlib on one thread, no conversions, no stream kept.
//   arc-baseline -e FILE.arc FOLDER   inflate every entry and write its file,
//                                     FOLDER/<name>.bin
//   arc-baseline -i FILE.arc FOLDER   inflate every entry, take the content of
//                                     FOLDER/<name>.bin instead where that file
//                                     exists (an edited entry), deflate it at
//                                     level 9 and write one archive, FILE.arc.BASE
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24; }
void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

Bytes Inflate(const uint8_t* data, size_t size) {
  z_stream z{};
  inflateInit(&z);
  Bytes out;
  uint8_t chunk[1 << 16];
  z.next_in = const_cast<uint8_t*>(data);
  z.avail_in = static_cast<uInt>(size);
  int rc;
  do {
    z.next_out = chunk;
    z.avail_out = sizeof chunk;
    rc = inflate(&z, Z_NO_FLUSH);
    out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
  } while (rc == Z_OK);
  inflateEnd(&z);
  return out;
}

Bytes Deflate(const Bytes& content) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
  Bytes out(deflateBound(&z, content.size()));
  z.next_in = const_cast<uint8_t*>(content.data());
  z.avail_in = static_cast<uInt>(content.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// The whole file, or nothing when it cannot be opened.
Bytes ReadFile(const std::filesystem::path& path, bool& found) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  found = static_cast<bool>(in);
  if (!found) return {};
  Bytes data(static_cast<size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
  return data;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const std::string op = argv[1], arc = argv[2], folder = argv[3];
  bool found;
  const Bytes file = ReadFile(arc, found);
  if (!found || file.size() < 8) return 1;
  const int count = file[6] | file[7] << 8;
  Bytes rebuilt(file.begin(), file.begin() + Le32(&file[8 + 76]));
  for (int i = 0; i < count; ++i) {
    const uint8_t* record = &file[0] + 8 + 80 * i;
    Bytes content = Inflate(&file[Le32(record + 76)], Le32(record + 68));
    std::string name(reinterpret_cast<const char*>(record));
    for (char& c : name)
      if (c == '\\') c = '/';
    const std::filesystem::path path = std::filesystem::path(folder) / (name + ".bin");
    if (op == "-e") {
      std::filesystem::create_directories(path.parent_path());
      std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(content.data()), content.size());
    } else {
      Bytes edited = ReadFile(path, found);
      if (found) content = std::move(edited);
      const Bytes packed = Deflate(content);
      PutLe32(&rebuilt[8 + 80 * i + 68], static_cast<uint32_t>(packed.size()));
      PutLe32(&rebuilt[8 + 80 * i + 76], static_cast<uint32_t>(rebuilt.size()));
      rebuilt.insert(rebuilt.end(), packed.begin(), packed.end());
    }
  }
  if (op == "-i") std::ofstream(arc + ".BASE", std::ios::binary).write(reinterpret_cast<const char*>(rebuilt.data()), rebuilt.size());
  return 0;
}
