// The top-level members of a JSON object, read from text that anyone may
// have written: enough to check a run record's identity, no more.
#pragma once
#include <map>
#include <string>

// Fills `members` with each top-level member of the object that `text` is:
// a string member's text as written between its quotes (escapes kept), any
// other value as written (objects and arrays as "{" and "["). The first of
// two members with one name counts. False when `text` is not one well-formed
// JSON object.
bool ReadJsonMembers(const std::string& text, std::map<std::string, std::string>& members);
