// pomo.ini: SettingValue on any line, and ReadSettings on any file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/settings.h"

namespace {

// Made once and reused by every run; the name carries a std::rand() number.
std::string IniPath() {
  static const std::string path =
      (std::filesystem::temp_directory_path() /
       ("fuzz_settings." + std::to_string(std::rand()) + ".ini"))
          .string();
  return path;
}

// A setting value fits kMaxSettingLength, holds no CR or LF, and has no byte at or below space at
// either end.
void CheckValue(const std::string& value) {
  if (value.size() > spr::kMaxSettingLength) abort();
  if (value.find_first_of("\r\n") != std::string::npos) abort();
  if (!value.empty() && (static_cast<unsigned char>(value.front()) <= ' ' ||
                         static_cast<unsigned char>(value.back()) <= ' '))
    abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  // The raw bytes go to SettingValue first, as a single line.
  CheckValue(spr::SettingValue(bytes));

  const std::string path = IniPath();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  // When the temporary file cannot be made, only the line check runs.
  if (f == nullptr) return 0;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  spr::Settings s;
  spr::ReadSettings(path, &s);
  // Every string setting read from the file must pass the same checks.
  for (const std::string* v :
       {&s.TillDir, &s.PricePrefix1, &s.PricePrefix2, &s.PricePrefix3,
        &s.PricePrefix4, &s.PricePrefix5, &s.ItemPrefix1, &s.ItemPrefix2,
        &s.ItemPrefix3, &s.ShortItemCode})
    CheckValue(*v);
  // Whatever the file says, the item number length comes out 4 or 5.
  const int n = s.ItemNumberLength();
  if (n != 4 && n != 5) abort();
  std::remove(path.c_str());
  return 0;
}
