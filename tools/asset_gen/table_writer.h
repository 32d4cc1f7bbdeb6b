// Writes the generated asset table: the blob of compressed contents, the assembly that
// puts it into read-only data, and the C++ index of entries into it.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace velmora::asset_gen {

struct CompressedFile {
  std::string key;         // "/index.html"
  std::string compressed;  // one Brotli stream
  std::vector<std::string> script_hashes;
  std::vector<std::string> style_hashes;
};

// Throws std::runtime_error naming the file that could not be written.
void write_table(const std::vector<CompressedFile>& files, const std::filesystem::path& out_dir);

}  // namespace velmora::asset_gen
