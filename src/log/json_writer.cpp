#include "log/json_writer.h"

namespace {

const char kHexDigits[] = "0123456789abcdef";

void AppendUtf8(std::string& out, uint32_t codePoint) {
  if (codePoint < 0x80) {
    out += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    out += static_cast<char>(0xC0 | (codePoint >> 6));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    out += static_cast<char>(0xE0 | (codePoint >> 12));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (codePoint >> 18));
    out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
}

void AppendEscaped(std::string& out, uint32_t unit) {
  switch (unit) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: break;
  }
  if (unit < 0x20) {
    out += "\\u00";
    out += kHexDigits[unit >> 4];
    out += kHexDigits[unit & 0xF];
    return;
  }
  AppendUtf8(out, unit);
}

bool IsHighSurrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

void AppendJsonString(std::string& out, const wchar_t* text) {
  out += '"';
  for (const wchar_t* p = text; *p; ++p) {
    // A wchar_t is wider than a UTF-16 unit on some hosts; only the unit counts.
    uint32_t unit = static_cast<uint32_t>(*p) & 0xFFFF;
    if (IsHighSurrogate(unit)) {
      uint32_t next = static_cast<uint32_t>(p[1]) & 0xFFFF;
      if (IsLowSurrogate(next)) {
        AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
        ++p;
        continue;
      }
      unit = 0xFFFD;
    } else if (IsLowSurrogate(unit)) {
      unit = 0xFFFD;
    }
    AppendEscaped(out, unit);
  }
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
