// What the tests of the page's module read from its JSON answers.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "module/module.h"

namespace testkit {

// The answer's text, freed; a null answer fails the test and reads as empty.
inline std::string AnswerText(char* answer) {
  EXPECT_NE(answer, nullptr);
  std::string text = answer ? answer : "";
  mw_free(answer);
  return text;
}

// The handle an open answered, 0 for a refused archive, -1 when the answer has none.
inline int HandleOf(const std::string& json) {
  size_t at = json.find("\"handle\":");
  return at == std::string::npos ? -1 : std::stoi(json.substr(at + 9));
}

}  // namespace testkit
