// make_corpus DIR: writes seed crid files for the fuzz targets into DIR.
// Both targets start from them: fuzz_crid_file reads them as crid files,
// fuzz_shell_script takes their bytes as the values of a record.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "crid_builder.h"
#include "example_recordings.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_corpus DIR\n");
    return 1;
  }
  std::vector<std::pair<std::string, std::string>> seeds;
  for (const Example& e : examples()) seeds.push_back({e.file, crid_bytes(e.values())});
  CridSpec over;
  over.piece_count = 3;
  over.pieces = {{"a", 1, 2, 3}};
  over.epg_short_text = std::string(40, 'k');
  seeds.push_back({"over-count.crid", crid_bytes(over)});
  Bytes negative = crid_head(CridSpec());
  negative.i32(-4).i32(5).raw("fuenf").i32(-100);
  seeds.push_back({"negative-lengths.crid", negative.str()});
  seeds.push_back({"zeroes.crid", std::string(62, '\0')});
  CridSpec coded;
  coded.title = std::string("\x41\x05\x42\x8A\x43\x00\x44", 7);
  coded.protected_flag = -1;
  coded.series_id = 3;
  coded.pieces = {{"\"$(x)`y`\\", -1, -1, -1}, {"zwei", 0, 0, 0}};
  seeds.push_back({"coded-texts.crid", crid_bytes(coded)});
  CridSpec high;
  high.title = "\xa4\"; touch x\xe0\\\xa4`y`\xe0$z";
  seeds.push_back({"high-bytes-before-escapes.crid", crid_bytes(high)});
  // Pieces that go back over the same long name again and again.
  const std::string name(200, 'n');
  Bytes rewinding = crid_head(CridSpec());
  rewinding.i32(0).i32(10);
  rewinding.text(name).i32(0).i64(0).i64(0);
  rewinding.i32(-static_cast<std::int32_t>(name.size() + 48)).i32(0).i64(0).i64(0);
  seeds.push_back({"rewinding-pieces.crid", rewinding.str()});
  for (const auto& [name, bytes] : seeds) {
    const std::string path = std::string(argv[1]) + "/" + name;
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    if (!out.flush()) {
      std::fprintf(stderr, "make_corpus: %s: %s\n", path.c_str(),
                   std::strerror(errno != 0 ? errno : EIO));
      return 1;
    }
  }
  return 0;
}
