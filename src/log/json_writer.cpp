#include "log/json_writer.h"

#include "platform/utf8.h"

namespace {

const char kHexDigits[] = "0123456789abcdef";

void AppendEscaped(std::string& out, uint32_t codePoint) {
  switch (codePoint) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: break;
  }
  if (codePoint < 0x20) {
    out += "\\u00";
    out += kHexDigits[codePoint >> 4];
    out += kHexDigits[codePoint & 0xF];
    return;
  }
  platform::AppendUtf8(out, codePoint);
}

}  // namespace

void AppendJsonString(std::string& out, const wchar_t* text) {
  out += '"';
  size_t count = 0;
  while (text[count]) ++count;
  for (size_t k = 0; k < count;) AppendEscaped(out, platform::TakeCodePoint(text, count, k));
  out += '"';
}

void JsonWriter::NewLine() {
  text_ += '\n';
  text_.append(2 * hasMembers_.size(), ' ');
}

void JsonWriter::BeforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (hasMembers_.empty()) return;
  if (hasMembers_.back()) text_ += ',';
  hasMembers_.back() = true;
  NewLine();
}

void JsonWriter::BeginObject() {
  BeforeValue();
  text_ += '{';
  hasMembers_.push_back(false);
}

void JsonWriter::EndObject() {
  bool any = hasMembers_.back();
  hasMembers_.pop_back();
  if (any) NewLine();
  text_ += '}';
  if (hasMembers_.empty()) text_ += '\n';
}

void JsonWriter::BeginArray() {
  BeforeValue();
  text_ += '[';
  hasMembers_.push_back(false);
}

void JsonWriter::EndArray() {
  bool any = hasMembers_.back();
  hasMembers_.pop_back();
  if (any) NewLine();
  text_ += ']';
  if (hasMembers_.empty()) text_ += '\n';
}

void JsonWriter::Key(const char* name) {
  BeforeValue();
  text_ += '"';
  text_ += name;  // the tool's own member names need no escaping
  text_ += "\": ";
  afterKey_ = true;
}

void JsonWriter::String(const wchar_t* text) {
  BeforeValue();
  AppendJsonString(text_, text ? text : L"");
}

void JsonWriter::String(const char* ascii) {
  BeforeValue();
  text_ += '"';
  text_ += ascii;
  text_ += '"';
}

void JsonWriter::Number(int64_t value) {
  BeforeValue();
  text_ += std::to_string(value);
}

void JsonWriter::Bool(bool value) {
  BeforeValue();
  text_ += value ? "true" : "false";
}

void JsonWriter::Null() {
  BeforeValue();
  text_ += "null";
}
