// A headless run of the program: a program folder and an input folder in scratch space, the
// script of presses and answers, and filters over the window's log.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/Unit1.h"
#include "app/Unit1_form.h"
#include "app/program.h"
#include "tests/support/archive_builder.h"
#include "tests/support/scratch.h"
#include "ui/application.h"
#include "ui/headless.h"

namespace formtest {

using Lines = std::vector<std::string>;

inline const std::string kTitle = "Miruwav";
inline const std::string kConverting = "変換中．．．";
inline const std::string kIdle = kIdleText;
inline const std::string kGameKey = "Software\\TARVEN\\MIRU\\";

// The log line of a message box with `text`.
inline std::string Box(const std::string& text) { return "box " + kTitle + "|" + text; }

class FormTest : public testing::Test {
 protected:
  FormTest() {
    ui::headless::Reset();
    ui::headless::SetModulePath(program.path() + "MiruWav.exe");
  }
  ~FormTest() override { ui::headless::Reset(); }

  std::string Input(const std::string& name, const testkit::Bytes& bytes) {
    std::string path = input.path() + name;
    testkit::WriteBytes(path, bytes);
    return path;
  }

  // The log lines that start with one of `prefixes`, in order.
  static Lines Only(const std::vector<std::string>& prefixes) {
    Lines picked;
    for (const std::string& line : ui::headless::Log()) {
      for (const std::string& prefix : prefixes) {
        if (line.compare(0, prefix.size(), prefix) == 0) {
          picked.push_back(line);
          break;
        }
      }
    }
    return picked;
  }

  // The window is idle: start enabled, stop disabled, the idle text.
  static void ExpectIdle() {
    EXPECT_TRUE(ui::headless::Control(kStartButtonId)->enabled);
    EXPECT_FALSE(ui::headless::Control(kStopButtonId)->enabled);
    EXPECT_EQ(ui::headless::Control(kMessageLabelId)->text, kIdle);
  }

  // The program's start-up without its end, for tests that look at the form after the loop.
  static TForm1* Start() {
    ui::Application().Initialize();
    TForm1* form = nullptr;
    ui::Application().CreateForm(form);
    return form;
  }

  testkit::ScratchFolder program;
  testkit::ScratchFolder input;
};

}  // namespace formtest
