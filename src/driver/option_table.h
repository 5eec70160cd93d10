// Every key of Configuration.ini's [options], once: what kind of value it
// takes, its default, its lines in the usage text and its comment in the
// packaged file. The reader, the notices and the usage text come from here.
#pragma once
#include <cstddef>
#include <string>

struct RunOptions;

struct OptionEntry {
  enum Kind {
    kFlag,  // on only for the exact text "1"
    kText,  // read whole, however long
    kKey,   // the Debug.log key, read by the log itself
  };
  const char* name;
  Kind kind;
  // The text an absent key stands for ("0" or "1" for a flag).
  const wchar_t* defaultText;
  // Where the run keeps it; null for the key.
  int RunOptions::*flag;
  std::wstring RunOptions::*text;
  // After "Name=default" in the usage text, each line its own; null: the
  // usage text leaves the key out.
  const wchar_t* usage;
  // The comment above the key in the packaged Configuration.ini, lines
  // without their "; ", and the value the package sets.
  const char* packageComment;
  const char* packagedValue;
};

// In the order of the usage text and the packaged file.
const OptionEntry* OptionTable(size_t* count);
// The entry of that name (ASCII, case ignored); null when there is none.
const OptionEntry* FindOption(const wchar_t* name);
std::wstring OptionName(const OptionEntry& entry);

// The usage text's lines for the keys, "  Name=default" and the usage in
// one column, every line ending in a line feed.
std::wstring OptionUsageLines();
