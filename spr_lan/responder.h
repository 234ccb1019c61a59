// Turns a line that arrived from a checker into the bytes of its answer,
// asking the service, and logs the lines that get none. Every transport
// uses it, on the library's one thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

#include "checkerlib/checker_library.h"
#include "platform/clock.h"
#include "spr_lan/framing.h"
#include "spr_lan/library_log.h"
#include "spr_lan/query_pace.h"

namespace spr_lan {

// Logs a line dropped by the code rules.
void LogDroppedLine(LibraryLog& log, Transport transport, const std::string& ip,
                    DropReason reason, unsigned char byte);

class Responder {
 public:
  // All must outlive the responder; `stopping` is set by the library's
  // stop, after which the service is not asked any more.
  Responder(const Framing& framing, QueryCallback on_query, LibraryLog* log,
            const std::atomic<bool>* stopping, spr::Clock& clock);
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;

  const Framing& framing() const { return framing_; }
  LibraryLog& log() const { return *log_; }

  // Answers one complete line from `ip` (come by `transport`) (`size` bytes at `line`,
  // NUL-terminated): true with the answer's bytes in `out` (room for
  // framing().max_answer_bytes()) and their count in *laid_out; false
  // when the line gets no answer. A lookup beyond what `pace` lets through
  // is dropped and logged.
  bool Respond(Transport transport, const std::string& ip, QueryPace* pace, const char* line,
               size_t size, char* out, size_t* laid_out);
  // The framer dropped a line of `ip`.
  void LogDropped(Transport transport, const std::string& ip, DropReason reason, unsigned char byte);

 private:
  const Framing& framing_;
  const QueryCallback on_query_;
  LibraryLog* const log_;
  const std::atomic<bool>* const stopping_;
  spr::Clock& clock_;
  // The service's buffers for one query.
  char answer_[kMaxAnswerBytes];
  char text2_[kMaxText2Bytes];
};

}  // namespace spr_lan
