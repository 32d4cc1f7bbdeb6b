// velmora_asset_gen WEB_DIST OUT_DIR
// Compresses every file of the web build with Brotli and writes the asset table sources.
#include <brotli/encode.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "inline_hashes.h"
#include "table_writer.h"

namespace fs = std::filesystem;
using velmora::asset_gen::CompressedFile;

namespace {

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream out;
  // An empty file sets failbit on `out`, as no characters are inserted, but str() still returns an
  // empty string.
  out << in.rdbuf();
  return out.str();
}

// The match is case-sensitive and includes the dot. The answer only picks the encoder mode, so an
// unlisted extension still compresses losslessly, in generic mode.
bool is_text(const fs::path& path) {
  static const char* kText[] = {".html", ".js", ".css", ".json", ".svg", ".txt", ".map"};
  auto ext = path.extension().string();
  return std::any_of(std::begin(kText), std::end(kText), [&](const char* e) { return ext == e; });
}

std::string compress(const std::string& input, bool text) {
  // The largest window of a standard (RFC 7932) stream; the large-window extension would
  // produce streams that ordinary decoders refuse.
  std::size_t out_size = BrotliEncoderMaxCompressedSize(input.size());
  // The bound is 0 when it would overflow size_t, so a buffer slightly larger than the input is
  // used; if the stream does not fit, the encoder fails and this throws.
  if (out_size == 0) out_size = input.size() + 1024;
  std::string out(out_size, '\0');
  // `out_size` goes in as the buffer's capacity and comes back as the stream's length, which the
  // resize below relies on.
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_MAX_WINDOW_BITS,
                             text ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC, input.size(),
                             reinterpret_cast<const std::uint8_t*>(input.data()), &out_size,
                             reinterpret_cast<std::uint8_t*>(out.data())))
    throw std::runtime_error("Brotli compression failed");
  out.resize(out_size);
  return out;
}

}  // namespace

// Returns 2 for wrong usage, 1 for any failure reported as an exception, and 0 once the table is
// written.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: velmora_asset_gen WEB_DIST OUT_DIR\n";
    return 2;
  }
  const fs::path dist = argv[1];
  try {
    if (!fs::is_regular_file(dist / "index.html"))
      throw std::runtime_error("VELMORA_WEB_DIST (" + dist.string() +
                               ") holds no web build (no index.html): run `make web` first");
    std::vector<CompressedFile> files;
    for (const auto& entry : fs::recursive_directory_iterator(dist)) {
      if (!entry.is_regular_file()) continue;
      CompressedFile file;
      // Keys are rooted at the build directory and use forward slashes on every platform:
      // `dist/assets/app.js` becomes `/assets/app.js`.
      file.key = "/" + fs::relative(entry.path(), dist).generic_string();
      // `content` must stay alive and unchanged until both hash loops are done, since the blocks
      // are views into it. The hashes are taken before compression because a browser checks the
      // decoded text.
      std::string content = read_file(entry.path());
      if (entry.path().extension() == ".html") {
        auto blocks = velmora::asset_gen::find_inline_blocks(content);
        for (auto s : blocks.scripts) file.script_hashes.push_back(velmora::asset_gen::csp_hash(s));
        for (auto s : blocks.styles) file.style_hashes.push_back(velmora::asset_gen::csp_hash(s));
      }
      file.compressed = compress(content, is_text(entry.path()));
      files.push_back(std::move(file));
    }
    // Directory iteration order is unspecified; sorting by key gives the table writer the same
    // order for the same set of files.
    std::sort(files.begin(), files.end(),
              [](const CompressedFile& a, const CompressedFile& b) { return a.key < b.key; });
    velmora::asset_gen::write_table(files, argv[2]);
    std::size_t total = 0;
    for (const auto& f : files) total += f.compressed.size();
    std::cout << "asset table: " << files.size() << " entries, " << total << " bytes compressed\n";
  } catch (const std::exception& e) {
    std::cerr << "velmora_asset_gen: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
