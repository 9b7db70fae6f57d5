// A front end that records every call a conversion run makes, in order, as one line each, and
// lets a test act from inside message processing (press stop, truncate the archive, ...). The
// status line and the failures are recorded in the form's own words.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/texts.h"
#include "convert/conversion.h"

namespace testkit {

class RecordingFrontEnd : public convert::FrontEnd {
 public:
  // Called from ProcessMessages with the number of earlier calls.
  std::function<void(int)> onProcessMessages;

  std::vector<std::string> calls;
  std::vector<std::string> messages;  // the texts of the failures alone
  std::vector<platform::Failure> failures;
  int maxCalls = 0;
  int32_t max = 0;
  int32_t position = 0;
  int processCount = 0;
  int endCode = -1;  // -1: EndProcess not called

  void SetFileProgressMax(int32_t value) override {
    max = value;
    ++maxCalls;
    calls.push_back("max " + std::to_string(value));
  }
  void SetFileProgressPosition(int32_t value) override {
    position = value;
    calls.push_back("pos " + std::to_string(value));
  }
  int32_t FileProgressPosition() override { return position; }
  void ShowConverting(const std::string& fileName) override {
    calls.push_back("status " + app::ConvertingText(fileName));
  }
  void ReportFailure(platform::Failure failure, const std::string& path) override {
    failures.push_back(failure);
    messages.push_back(app::FailureText(failure, path));
    calls.push_back("message " + messages.back());
  }
  void ProcessMessages() override {
    calls.push_back("process");
    if (onProcessMessages) onProcessMessages(processCount);
    ++processCount;
  }
  void EndProcess(int exitCode) override {
    endCode = exitCode;
    calls.push_back("end " + std::to_string(exitCode));
  }

  // The calls other than message processing and position steps, for tests about the outline.
  std::vector<std::string> Outline() const {
    std::vector<std::string> outline;
    for (const auto& call : calls) {
      if (call != "process" && call.compare(0, 4, "pos ") != 0) outline.push_back(call);
    }
    return outline;
  }
};

}  // namespace testkit
