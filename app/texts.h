// The window's words for what a conversion run reports. Header-only, so that the tests' recording
// front end shows a run in the very texts the form shows.
#pragma once

#include <string>

#include "platform/files.h"

namespace app {

// The status line while a batch converts; a run adds the archive's file name to it.
inline constexpr char kStatusConverting[] = "変換中．．．";

inline std::string ConvertingText(const std::string& fileName) { return kStatusConverting + fileName; }

// The message box text of a failure; the ones that end the process say so.
inline std::string FailureText(platform::Failure failure, const std::string& path) {
  const std::string ending = "\n終了します。";
  switch (failure) {
    case platform::Failure::kNone: break;
    case platform::Failure::kOpenFailed: return "ファイルオープンエラー！\n" + path;
    case platform::Failure::kReadFailed: return "ファイル読み込みエラー！\n" + path;
    case platform::Failure::kCreateFailed: return "ファイルオープンエラー！\n" + path + ending;
    case platform::Failure::kWriteFailed: return "ファイル書き込みエラー！\n" + path + ending;
    case platform::Failure::kOutOfMemory: return "メモリ確保できません！" + ending;
  }
  return {};
}

}  // namespace app
