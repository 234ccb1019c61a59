/*
 * Loads the checker library, looks up its start and stop entry points, and calls start with the
 * service's callbacks, turning StartResult into an Outcome. Stop calls stop only when both entry
 * points were found.
 */
#include "checkerlib/checker_binding.h"

#include "platform/files.h"
#include "platform/library.h"

namespace spr {

std::string CheckerLibraryPath() {
  return std::string(".") + kPathSeparator + "spr_lan" + kLibrarySuffix;
}

CheckerBinding::CheckerBinding() = default;
CheckerBinding::~CheckerBinding() = default;

CheckerBinding::Outcome CheckerBinding::Start(const std::string& path,
                                              QueryCallback on_query,
                                              LogCallback on_log,
                                              int32_t status,
                                              std::string* detail) {
  library_.reset(DynamicLibrary::Load(path, detail));
  if (library_ == nullptr) return Outcome::kMissingLibrary;
  start_ = reinterpret_cast<StartEntryPoint>(library_->Symbol(kStartEntryName));
  stop_ = reinterpret_cast<StopEntryPoint>(library_->Symbol(kStopEntryName));
  if (start_ == nullptr || stop_ == nullptr) {
    // When both are missing, the start entry point is named, since it is checked first.
    missing_ = start_ == nullptr ? kStartEntryName : kStopEntryName;
    *detail = path + " has no entry point " + missing_;
    // Neither is called: a library without both is not one we can drive.
    start_ = nullptr;
    stop_ = nullptr;
    return Outcome::kMissingEntryPoint;
  }
  // Start receives the addresses of the members StartResult and LibraryBuffer; StartResult is read
  // right after and by start_result().
  start_(&StartResult, LibraryBuffer, on_query, status, on_log);
  if (StartResult == kStartListening) return Outcome::kStarted;
  *detail = "StartResult " + std::to_string(StartResult);
  // For example, StartResult 2 gives kStartFailed, and 7 or -1 gives kStartFailedOther; *detail
  // carries the number in both cases.
  if (StartResult >= 1 && StartResult <= 3) return Outcome::kStartFailed;
  return Outcome::kStartFailedOther;
}

void CheckerBinding::Stop() {
  if (stop_ != nullptr) stop_();
}

}  // namespace spr
