// The registry class: open a key of the current user for reading, ask for a value, read it as
// text, close. It never writes and never creates a key.
#pragma once

#include <cstdint>
#include <string>

namespace ui {

// Value types as the registry stores them.
inline constexpr uint32_t kRegSz = 1;
inline constexpr uint32_t kRegExpandSz = 2;
inline constexpr uint32_t kRegDword = 4;

class TRegistry {
 public:
  TRegistry() = default;
  ~TRegistry() { CloseKey(); }
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  // Opens `key` under the current user's root (a leading backslash is dropped); false when it
  // does not exist.
  bool OpenKey(const std::string& key);
  // False as well when no key is open.
  bool ValueExists(const std::string& name);
  // A plain or expandable string, taken literally; a value with no data reads as "". Any other
  // type with data raises a Failure.
  std::string ReadString(const std::string& name);
  void CloseKey();

 private:
  uintptr_t key_ = 0;  // the open key, 0 when none
};

// The registry layer's failure for a value of the wrong type.
std::string WrongTypeText(const std::string& name);

}  // namespace ui
