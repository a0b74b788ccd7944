#pragma once

// A GUI host for the glue's tests that never get as far as a web view: it answers nothing and
// hears nothing.

#include "framework/gui_backend.h"

namespace harrowick::framework::win32::test {

class QuietHost final : public GuiHost {
 public:
  std::string answer_bridge_message(const std::string&, const std::string&,
                                    const std::string&) override {
    return {};
  }
  void window_opened(const std::string&) override {}
  void window_closed(const std::string&) override {}
  void run_posted_operations() override {}
  void report(const std::string&) override {}
};

}  // namespace harrowick::framework::win32::test
