// JSON strings from UTF-16 text: every character JSON must escape is
// escaped, and what is not valid UTF-16 still gives valid UTF-8.
#include <gtest/gtest.h>

#include <string>

#include "log/json_writer.h"

namespace {

TEST(JsonWriter, StringsAreEscapedAsJsonRequiresAndAlwaysValidUtf8) {
  struct {
    const wchar_t* text;
    const char* json;
  } cases[] = {
      {L"", "\"\""},
      {L"plain C:\\x \"q\" /", "\"plain C:\\\\x \\\"q\\\" /\""},
      {L"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
      {L"\x01\x1f\x7f", "\"\\u0001\\u001f\x7f\""},
      {L"\u00e9\u20ac", "\"\xc3\xa9\xe2\x82\xac\""},
      {L"\xD83D\xDE00", "\"\xf0\x9f\x98\x80\""},
      {L"a\xD83Dz", "\"a\xef\xbf\xbdz\""},   // a high surrogate without its partner
      {L"a\xDE00\xD83D", "\"a\xef\xbf\xbd\xef\xbf\xbd\""},  // a low one first, a high one last
      {L"\xFFFF", "\"\xef\xbf\xbf\""},
  };
  for (const auto& c : cases) {
    std::string out;
    AppendJsonString(out, c.text);
    EXPECT_EQ(out, c.json) << testing::PrintToString(std::wstring(c.text));
  }
}

TEST(JsonWriter, NestedValuesAreSeparatedAndIndented) {
  JsonWriter json;
  json.BeginObject();
  json.Key("a");
  json.BeginArray();
  json.Number(-1);
  json.Bool(true);
  json.BeginObject();
  json.EndObject();
  json.EndArray();
  json.Key("b");
  json.BeginArray();
  json.EndArray();
  json.Key("c");
  json.String("word");
  json.EndObject();
  EXPECT_EQ(json.Text(), "{\n  \"a\": [\n    -1,\n    true,\n    {}\n  ],\n  \"b\": [],\n  \"c\": \"word\"\n}\n");
}

}  // namespace
