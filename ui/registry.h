// The registry class: open a key under a root key, ask for a value, read it as text, close.
#pragma once

#include <cstdint>
#include <string>

namespace ui {

enum class RegistryRoot { kCurrentUser, kLocalMachine };
enum class RegistryAccess { kRead, kAllAccess };

// Value types as the registry stores them.
inline constexpr uint32_t kRegSz = 1;
inline constexpr uint32_t kRegExpandSz = 2;
inline constexpr uint32_t kRegBinary = 3;
inline constexpr uint32_t kRegDword = 4;

class TRegistry {
 public:
  explicit TRegistry(RegistryAccess access = RegistryAccess::kAllAccess) : access_(access) {}
  ~TRegistry() { CloseKey(); }
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  RegistryRoot RootKey = RegistryRoot::kCurrentUser;

  // Opens `key` (a leading backslash is dropped); creates it only when `canCreate`.
  bool OpenKey(const std::string& key, bool canCreate);
  // False as well when no key is open.
  bool ValueExists(const std::string& name);
  // A plain or expandable string, taken literally; a value with no data reads as "". Any other
  // type with data raises a Failure.
  std::string ReadString(const std::string& name);
  void CloseKey();

 private:
  RegistryAccess access_;
  uintptr_t key_ = 0;  // the open key, 0 when none
};

// The registry layer's failure for a value of the wrong type.
std::string WrongTypeText(const std::string& name);

}  // namespace ui
