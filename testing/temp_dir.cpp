#include "testing/temp_dir.h"

#include <cstdio>
#include <filesystem>
#include <random>

#include "platform/files.h"

namespace spr {

TempDir::TempDir() {
  std::filesystem::path base = std::filesystem::temp_directory_path();
  for (int i = 0;; ++i) {
    std::filesystem::path candidate =
        base / ("spr-test-" + std::to_string(std::random_device{}()) + "-" +
                std::to_string(i));
    std::error_code ec;
    if (std::filesystem::create_directory(candidate, ec)) {
      // The platform layer's form of a path: UTF-8 on Windows.
      const std::u8string utf8 = candidate.u8string();
      path_.assign(utf8.begin(), utf8.end());
      return;
    }
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(std::u8string(path_.begin(), path_.end()), ec);
}

std::string TempDir::File(const std::string& name) const {
  return JoinPath(path_, name);
}

namespace {

// Files are opened as the service opens them, so a path is taken in the
// same form.
std::string ReadAll(const std::string& path, const char* mode) {
  std::string bytes;
  std::FILE* f = OpenFile(path, mode);
  if (f == nullptr) return bytes;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
  std::fclose(f);
  return bytes;
}

void WriteAll(const std::string& path, const char* mode,
              const std::string& bytes) {
  std::FILE* f = OpenFile(path, mode);
  if (f == nullptr) return;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

}  // namespace

std::string ReadWholeFile(const std::string& path) {
  return ReadAll(path, "rb");
}

std::string ReadTextFile(const std::string& path) {
  return ReadAll(path, "r");  // text mode: CR LF becomes "\n" on Windows
}

void WriteWholeFile(const std::string& path, const std::string& bytes) {
  WriteAll(path, "wb", bytes);
}

void AppendToFile(const std::string& path, const std::string& bytes) {
  WriteAll(path, "ab", bytes);
}

}  // namespace spr
