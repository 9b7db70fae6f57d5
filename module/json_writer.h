// A small JSON writer for the module's answers: arrays, objects, strings, integers, doubles, null.
// Strings may hold any bytes: quotes, backslashes and control characters are escaped, and every
// other byte passes as it is (the texts written are UTF-8).
#pragma once

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

namespace web {

class JsonWriter {
 public:
  JsonWriter& BeginObject() { return Open('{'); }
  JsonWriter& EndObject() { return Close('}'); }
  JsonWriter& BeginArray() { return Open('['); }
  JsonWriter& EndArray() { return Close(']'); }

  // The key of the next member of an object.
  JsonWriter& Key(const std::string& key) {
    String(key);
    text_ += ':';
    keyed_ = true;
    return *this;
  }

  JsonWriter& String(const std::string& value) {
    static const char kHex[] = "0123456789abcdef";
    Separate();
    text_ += '"';
    for (char c : value) {
      auto byte = static_cast<unsigned char>(c);
      if (c == '"' || c == '\\') {
        text_ += '\\';
        text_ += c;
      } else if (byte < 0x20) {
        text_ += "\\u00";
        text_ += kHex[byte >> 4];
        text_ += kHex[byte & 15];
      } else {
        text_ += c;
      }
    }
    text_ += '"';
    return *this;
  }

  JsonWriter& Integer(uint64_t value) {
    char text[24];
    Separate();
    text_.append(text, std::to_chars(text, text + sizeof text, value).ptr);
    return *this;
  }
  JsonWriter& Bool(bool value) { return Raw(value ? "true" : "false"); }
  JsonWriter& Null() { return Raw("null"); }

  // The shortest form that reads back as the same double.
  JsonWriter& Double(double value) {
    char text[32];
    for (int digits = 15; digits <= 17; ++digits) {
      std::snprintf(text, sizeof text, "%.*g", digits, value);
      if (std::strtod(text, nullptr) == value) break;
    }
    return Raw(text);
  }

  // Room for `size` bytes of text, so that a long answer is never copied as it grows.
  JsonWriter& Reserve(size_t size) {
    text_.reserve(size);
    return *this;
  }

  // The complete value that `inner` wrote (a column written apart, say), as the next value.
  JsonWriter& Value(const JsonWriter& inner) { return Raw(inner.text_); }

  const std::string& Text() const { return text_; }
  // The text, taken out of the writer, which is left empty.
  std::string Take() { return std::exchange(text_, std::string()); }

 private:
  JsonWriter& Open(char bracket) {
    Separate();
    text_ += bracket;
    first_ = true;
    return *this;
  }

  JsonWriter& Close(char bracket) {
    text_ += bracket;
    first_ = false;
    return *this;
  }

  JsonWriter& Raw(const std::string& value) {
    Separate();
    text_ += value;
    return *this;
  }

  // A comma before every value but the first of its array or object, and none after a key.
  void Separate() {
    if (keyed_) {
      keyed_ = false;
    } else if (!first_) {
      text_ += ',';
    }
    first_ = false;
  }

  std::string text_;
  bool first_ = true;
  bool keyed_ = false;
};

}  // namespace web
