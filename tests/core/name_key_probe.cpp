// Reads names separated by NUL bytes on stdin and writes the claim key of each, NUL after each,
// for name_key_test.py to hold against Python's own NFC and case folding. The first line written
// is the Unicode version of the key's tables.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "platform/name_key.h"

int main() {
#ifdef _WIN32
  // Binary both ways: no CR added or taken, and 0x1A is a byte like any other.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  std::string output = std::string(platform::ClaimKeyUnicodeVersion()) + "\n";
  size_t start = 0;
  while (start < input.size()) {
    size_t end = input.find('\0', start);
    if (end == std::string::npos) end = input.size();
    output += platform::ClaimKey(input.substr(start, end - start));
    output.push_back('\0');
    start = end + 1;
  }
  return std::fwrite(output.data(), 1, output.size(), stdout) == output.size() && std::fflush(stdout) == 0 ? 0 : 1;
}
