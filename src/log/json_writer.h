// JSON text in UTF-8, built piece by piece: objects, arrays, keys and values,
// indented two spaces a level. Strings come as UTF-16 units and are escaped
// as JSON requires; a surrogate without its partner becomes U+FFFD, so the
// output is always valid UTF-8 that every parser reads.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class JsonWriter {
 public:
  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  // The name of the next member of the object being written.
  void Key(const char* name);
  void String(const wchar_t* text);
  void String(const std::wstring& text) { String(text.c_str()); }
  // The tool's own ASCII words ("infected", "hiddenFile").
  void String(const char* ascii);
  void Number(int64_t value);
  void Bool(bool value);
  void Null();

  // The text so far, ending in a line feed once the outermost value is closed.
  const std::string& Text() const { return text_; }

 private:
  void BeforeValue();
  void NewLine();
  std::string text_;
  // One entry per open object or array: whether it holds a member yet.
  std::vector<bool> hasMembers_;
  bool afterKey_ = false;
};

// `text` (UTF-16 units up to the first zero) as a quoted JSON string.
void AppendJsonString(std::string& out, const wchar_t* text);
