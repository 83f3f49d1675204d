// A console that collects what is written to it, for tests of log and error texts.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

#include "core/console.h"

namespace qvtest {

class CaptureConsole : public tagIConsole {
 public:
  CaptureConsole() = default;
  // Stands in for one of the two logs (&Core_GeneralLog() or &Core_ErrorLog()) while it lives.
  explicit CaptureConsole(tagIConsole** log) : log_(log), saved_(*log) { *log = this; }
  ~CaptureConsole() override {
    if (log_ != nullptr) *log_ = saved_;
  }
  CaptureConsole(const CaptureConsole&) = delete;
  CaptureConsole& operator=(const CaptureConsole&) = delete;

  void Output(const char* format, ...) override {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (n > 0) {
      std::string piece(static_cast<size_t>(n) + 1, '\0');
      std::vsnprintf(piece.data(), piece.size(), format, again);
      piece.resize(static_cast<size_t>(n));
      text += piece;
    }
    va_end(again);
  }

  std::string text;

 private:
  tagIConsole** log_ = nullptr;
  tagIConsole* saved_ = nullptr;
};

}  // namespace qvtest
